/*
 * Converts the interface settings to and from one fixed-column text line. Loading runs from
 * ReadConfig through ApplyConfigLine, which cuts out columns, converts them and replaces bad
 * values with defaults in the shared InterfaceSettings; saving runs through FormatConfigLine. The
 * two must agree on every column, so a field changed in one has to change in the other.
 * LoadSettings and SaveSettings end the program on an I/O error, while ReadSettingsFile hands the
 * error back.
 */
#include "settings/config_file.h"

#include <cstdio>
#include <limits>

#include "platform/core/program_end.h"
#include "platform/core/text_file.h"
#include "settings/interface_settings.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The characters of columns first..last (1-based), fewer where the line ends earlier.
std::string_view Columns(std::string_view line, size_t first, size_t last) {
  // substr throws when it starts past the end, so a missing column becomes an empty field, which
  // converts to 0.
  if (first > line.size()) return {};
  return line.substr(first - 1, last - first + 1);
}

int32_t Number(std::string_view line, size_t first, size_t last) {
  return ConvertConfigNumber(Columns(line, first, last));
}

// A value outside its range falls back to the field's default, so no option table is ever
// indexed outside its entries and a damaged file is written back in the right columns.
template <typename T>
T InRangeOr(int32_t value, int32_t low, int32_t high, T fallback) {
  return value >= low && value <= high ? static_cast<T>(value) : fallback;
}

[[noreturn]] void ConfigFileError(int error, const char* operation) {
  platform::RuntimeError(error, operation);
}

}  // namespace

int32_t ConvertConfigNumber(std::string_view field) {
  size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  int base = 10;
  if (i < field.size() && field[i] == '$') {
    base = 16;
    ++i;
  }
  // An empty field, blanks alone, or a sign or "$" with no digit after it.
  if (i >= field.size()) return 0;
  int64_t magnitude = 0;
  for (; i < field.size(); ++i) {
    int digit = HexDigit(field[i]);
    // One bad character voids the whole number, a trailing blank included: "12 " gives 0, not 12.
    if (digit < 0 || digit >= base) return 0;
    magnitude = magnitude * base + digit;
    // Lets 2147483648 through, since it is valid after a minus sign, and stops long digit strings
    // before the 64-bit value can overflow.
    if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) return 0;
  }
  int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
    return 0;
  return static_cast<int32_t>(value);
}

void ApplyConfigLine(std::string_view text) {
  ShortString extended(text);
  // Supplies columns 22 and 23 when a line has only 21: "0" gives pollRange 1 and "1" turns
  // displayAllPolls on. After a full 23-column line the two characters land in columns 24 and 25,
  // which are not read.
  extended.Append("01");
  std::string_view line = extended.View();
  TInterfaceSettings& s = InterfaceSettings;
  s.baudIndex = InRangeOr<int16_t>(Number(line, 1, 1), 1, kBaudRateCount, 4);
  s.parityIndex = InRangeOr<int16_t>(Number(line, 2, 2), 1, kParityCount, 3);
  s.dataBitsIndex = InRangeOr<int16_t>(Number(line, 3, 3), 1, kDataBitsCount, 2);
  s.stopBitsIndex = InRangeOr<int16_t>(Number(line, 4, 4), 1, kStopBitsCount, 1);
  s.commPort = InRangeOr<int16_t>(Number(line, 5, 5), 1, 2, 1);
  s.unitAddress = InRangeOr<int32_t>(Number(line, 6, 8), 0, 999, 1);
  terminalAddress = s.unitAddress;
  // Keeps the low byte: unit address 300 gives 44.
  currentAddress = static_cast<uint8_t>(s.unitAddress % 256);
  std::string_view protocol = Columns(line, 9, 11);
  s.protocol.Assign(protocol == "Yes" ? "Yes" : "No ");
  s.pollingDelay = InRangeOr<int32_t>(Number(line, 12, 15), 0, 9999, 100);
  s.pollTimeout = InRangeOr<int32_t>(Number(line, 16, 19), 0, 9999, 100);
  s.machineSpeed = InRangeOr<int32_t>(Number(line, 20, 20), 1, 9, 1);
  s.colourScreen = Columns(line, 21, 21) == "1";
  // The column holds the index less one, so ten choices fit in one digit: "9" is index 10.
  s.pollRange = InRangeOr<uint8_t>(Number(line, 22, 22) + 1, 1, kPollRangeCount, 1);
  s.displayAllPolls = Columns(line, 23, 23) == "1";
}

ShortString FormatConfigLine() {
  const TInterfaceSettings& s = InterfaceSettings;
  char numbers[64];
  // Widths are minimums: address 7 fills its three columns as two blanks and "7", but a value too
  // wide for its field would shift all later columns.
  std::snprintf(numbers, sizeof numbers, "%d%d%d%d%1d%3d", s.baudIndex, s.parityIndex,
                s.dataBitsIndex, s.stopBitsIndex, s.commPort, static_cast<int>(s.unitAddress));
  ShortString line(numbers);
  line.Append(s.protocol.View());
  std::snprintf(numbers, sizeof numbers, "%4d%4d%1d%c%1d%c", static_cast<int>(s.pollingDelay),
                static_cast<int>(s.pollTimeout), static_cast<int>(s.machineSpeed),
                s.colourScreen ? '1' : '0', s.pollRange - 1, s.displayAllPolls ? '1' : '0');
  line.Append(numbers);
  return line;
}

namespace {

// 0, or the error of the read (`reading` true) or of the close.
int ReadConfig(const char* name, bool& found, bool& reading) {
  platform::TextFile file;
  found = platform::OpenTextFileForReading(file, name);
  if (!found) return 0;
  char buffer[ShortString::kCapacity];
  size_t length = 0;
  // The bound of 253 leaves room for the two characters ApplyConfigLine appends to a 255-byte
  // ShortString.
  if (int error = platform::ReadTextLine(file, buffer, sizeof buffer - 2, length)) {
    platform::CloseTextFile(file);
    reading = true;
    return error;
  }
  // Applied before the close, so the new settings stay in force even if closing reports an error.
  ApplyConfigLine(std::string_view(buffer, length));
  reading = false;
  return platform::CloseTextFile(file);
}

}  // namespace

void LoadSettings() {
  bool found = false, reading = false;
  // A file that can't be opened returns 0 here, leaving the settings as they were before the call.
  if (int error = ReadConfig(kConfigFileName, found, reading))
    ConfigFileError(
        error, reading ? "LoadSettings reading QUILLMAR.CFG" : "LoadSettings closing QUILLMAR.CFG");
}

int ReadSettingsFile(const char* name, bool& found) {
  bool reading = false;
  return ReadConfig(name, found, reading);
}

void SaveSettings() {
  platform::TextFile file;
  if (int error = platform::CreateTextFile(file, kConfigFileName))
    ConfigFileError(error, "SaveSettings creating QUILLMAR.CFG");
  if (int error = platform::WriteTextLine(file, FormatConfigLine().View())) {
    // Must come before ConfigFileError, which does not return.
    platform::DiscardTextFile(file);
    ConfigFileError(error, "SaveSettings writing QUILLMAR.CFG");
  }
  if (int error = platform::CloseTextFile(file))
    ConfigFileError(error, "SaveSettings closing QUILLMAR.CFG");
}
