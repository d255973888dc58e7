// The configuration line parser on any bytes of any length, by both roads: ApplyConfigLine on
// the bytes themselves, and LoadSettings on the bytes written as QUILLMAR.CFG. Afterwards every
// setting is inside its table or range, the line written back is 23 columns, and reading that
// line again (in memory and through the file) gives the same settings. ConvertConfigNumber is
// compared with an independent reading of the conversion rule.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>

#include "aborting_terminator.h"
#include "fuzz_check.h"
#include "platform/core/program_end.h"
#include "settings/config_file.h"
#include "settings/interface_settings.h"

namespace {

AbortingTerminator terminator;
std::string directory;

struct Snapshot {
  TInterfaceSettings settings;
  uint8_t current;
  int32_t terminal;
};

Snapshot Take() { return {InterfaceSettings, currentAddress, terminalAddress}; }

bool Same(const Snapshot& a, const Snapshot& b) {
  const TInterfaceSettings& x = a.settings;
  const TInterfaceSettings& y = b.settings;
  return x.baudIndex == y.baudIndex && x.parityIndex == y.parityIndex &&
         x.dataBitsIndex == y.dataBitsIndex && x.stopBitsIndex == y.stopBitsIndex &&
         x.commPort == y.commPort && x.unitAddress == y.unitAddress &&
         x.protocol.View() == y.protocol.View() && x.pollingDelay == y.pollingDelay &&
         x.pollTimeout == y.pollTimeout && x.machineSpeed == y.machineSpeed &&
         x.colourScreen == y.colourScreen && x.pollRange == y.pollRange &&
         x.displayAllPolls == y.displayAllPolls && a.current == b.current &&
         a.terminal == b.terminal;
}

bool Within(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

void CheckInRange(const char* road) {
  const TInterfaceSettings& s = InterfaceSettings;
  FUZZ_CHECK(Within(s.baudIndex, 1, kBaudRateCount), "%s: baudIndex %d", road, s.baudIndex);
  FUZZ_CHECK(Within(s.parityIndex, 1, kParityCount), "%s: parityIndex %d", road, s.parityIndex);
  FUZZ_CHECK(Within(s.dataBitsIndex, 1, kDataBitsCount), "%s: dataBitsIndex %d", road,
             s.dataBitsIndex);
  FUZZ_CHECK(Within(s.stopBitsIndex, 1, kStopBitsCount), "%s: stopBitsIndex %d", road,
             s.stopBitsIndex);
  FUZZ_CHECK(Within(s.commPort, 1, 2), "%s: commPort %d", road, s.commPort);
  FUZZ_CHECK(Within(s.pollRange, 1, kPollRangeCount), "%s: pollRange %d", road, s.pollRange);
  FUZZ_CHECK(Within(s.machineSpeed, 1, 9), "%s: machineSpeed %d", road, s.machineSpeed);
  FUZZ_CHECK(Within(s.pollingDelay, 0, 9999), "%s: pollingDelay %d", road, s.pollingDelay);
  FUZZ_CHECK(Within(s.pollTimeout, 0, 9999), "%s: pollTimeout %d", road, s.pollTimeout);
  FUZZ_CHECK(Within(s.unitAddress, 0, 999), "%s: unitAddress %d", road, s.unitAddress);
  FUZZ_CHECK(s.protocol == "Yes" || s.protocol == "No ", "%s: protocol of %d bytes", road,
             s.protocol.Length());
  FUZZ_CHECK(currentAddress == s.unitAddress % 256, "%s: currentAddress %d for unit %d", road,
             currentAddress, s.unitAddress);
  FUZZ_CHECK(terminalAddress == s.unitAddress, "%s: terminalAddress %d for unit %d", road,
             terminalAddress, s.unitAddress);
}

// The line written back is 23 columns, and reading it gives these settings again.
void CheckRoundTrip(const char* road) {
  const Snapshot loaded = Take();
  const ShortString line = FormatConfigLine();
  FUZZ_CHECK(line.Length() == 23, "%s: line of %d columns: \"%.*s\"", road, line.Length(),
             line.Length(), line.bytes);
  SetDefaultSettings();
  ApplyConfigLine(line.View());
  FUZZ_CHECK(Same(loaded, Take()), "%s: \"%.*s\" reads back differently", road, line.Length(),
             line.bytes);
}

std::string ReadFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The conversion rule read afresh: blanks, an optional sign, then decimal digits or "$" and
// hexadecimal digits up to the end; anything else, or a value outside 32 bits, is 0.
int32_t ReferenceNumber(std::string_view field) {
  size_t i = field.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  field.remove_prefix(i);
  int sign = 1;
  if (field.front() == '-' || field.front() == '+') {
    sign = field.front() == '-' ? -1 : 1;
    field.remove_prefix(1);
  }
  int base = 10;
  if (!field.empty() && field.front() == '$') {
    base = 16;
    field.remove_prefix(1);
  }
  if (field.empty()) return 0;
  // Leading zeros carry no value; past them, more than 10 digits never fit.
  size_t first = field.find_first_not_of('0');
  std::string_view digits = first == std::string_view::npos ? "0" : field.substr(first);
  for (char c : field) {
    const bool decimal = c >= '0' && c <= '9';
    const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!decimal && !(base == 16 && hex)) return 0;
  }
  if (digits.size() > 10) return 0;
  int64_t value = std::strtoll(std::string(digits).c_str(), nullptr, base) * sign;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return 0;
  return static_cast<int32_t>(value);
}

// The first line of the file as the loader sees it: up to LF, without a CR before it.
std::string_view FirstLine(std::string_view bytes) {
  std::string_view line = bytes.substr(0, bytes.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::BindProgramTerminator(&terminator);
  platform::SetExitProc(nullptr);
  // In memory where the system offers it: SaveSettings syncs the file on every input.
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  std::string pattern = base / "quillmar-fuzz-XXXXXX";
  FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "no temporary directory");
  directory = pattern;
  std::filesystem::current_path(directory);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const int32_t number = ConvertConfigNumber(bytes);
  FUZZ_CHECK(number == ReferenceNumber(bytes), "ConvertConfigNumber gave %d, the rule %d", number,
             ReferenceNumber(bytes));

  // In memory.
  SetDefaultSettings();
  ApplyConfigLine(bytes);
  CheckInRange("ApplyConfigLine");
  const Snapshot applied = Take();
  CheckRoundTrip("ApplyConfigLine");

  // Through the file: the first line of the bytes is what counts.
  WriteFile(kConfigFileName, bytes);
  SetDefaultSettings();
  LoadSettings();
  CheckInRange("LoadSettings");
  const Snapshot loaded = Take();
  SetDefaultSettings();
  ApplyConfigLine(FirstLine(bytes));
  FUZZ_CHECK(Same(loaded, Take()), "LoadSettings and its first line read differently");
  if (bytes.find('\n') == std::string_view::npos && !bytes.ends_with('\r'))
    FUZZ_CHECK(Same(loaded, applied), "a file of one unended line reads unlike the line");

  // Saved and loaded again.
  InterfaceSettings = loaded.settings;
  currentAddress = loaded.current;
  terminalAddress = loaded.terminal;
  SaveSettings();
  const std::string saved = ReadFile(kConfigFileName);
  const ShortString line = FormatConfigLine();
  FUZZ_CHECK(saved == std::string(line.View()) + "\r\n", "saved %zu bytes", saved.size());
  SetDefaultSettings();
  LoadSettings();
  FUZZ_CHECK(Same(loaded, Take()), "the saved file reads back differently");
  CheckRoundTrip("SaveSettings");
  return 0;
}
