/*
 * Finds a compiled terminal description on disk, checks it and answers lookups from it. Load walks
 * the directory list and hands each file it can read to Parse, which works out where the sections
 * lie and stores the bytes and positions only once they all fit. The lookups then index straight
 * into those kept bytes, relying on the bounds Parse established, and report a capability as
 * absent when its index lies past its section. Strings are returned as pointers into the kept
 * bytes, so another Load, Parse or Clear ends their validity.
 */
#include "platform/host/terminal/terminfo_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/core/regular_file.h"

namespace host {

namespace {

constexpr int kLegacyMagic = 0432;  // numbers of 16 bits
constexpr int kWideMagic = 01036;   // numbers of 32 bits
// Six 16-bit numbers: the magic, the size of the names, the counts of flags, numbers and string
// offsets, and the size of the string table.
constexpr std::size_t kHeaderSize = 12;

// The largest compiled entry taken, its extended part included (tic writes at most 32 kB).
constexpr std::size_t kMostEntryBytes = 64 * 1024;
constexpr std::size_t kMostNameLength = 255;

// Where the system keeps its compiled entries when the environment names no other place.
constexpr const char* kSystemDirectories[] = {"/etc/terminfo", "/lib/terminfo",
                                              "/usr/share/terminfo", "/usr/lib/terminfo"};

// Low byte first, and signed: the bytes 1A 01 give 0x011A, FF FF gives -1. Going through unsigned
// char keeps a byte of 0x80 or more from spreading its sign into the high byte.
int Little16(const char* p) {
  const auto low = static_cast<unsigned char>(p[0]);
  const auto high = static_cast<unsigned char>(p[1]);
  return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

int Little32(const char* p) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(p[i]);
  return static_cast<int32_t>(value);
}

// The name becomes the last part of a path, so a slash or a leading dot could lead out of the
// directory searched. The length count stops one past the limit, which is enough to tell that a
// name is too long.
bool UsableName(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '.') return false;
  const std::size_t length = strnlen(name, kMostNameLength + 1);
  return length <= kMostNameLength && std::memchr(name, '/', length) == nullptr;
}

}  // namespace

// With every count at zero the lookups find nothing in range, so an empty entry can be asked like
// a loaded one.
void TerminfoEntry::Clear() {
  bytes_.clear();
  wideNumbers_ = false;
  flagsAt_ = flagCount_ = numbersAt_ = numberCount_ = 0;
  offsetsAt_ = offsetCount_ = tableAt_ = tableSize_ = 0;
}

// `bytes` must not be a view of this entry's own storage, which is emptied before they are read.
bool TerminfoEntry::Parse(std::string_view bytes) {
  Clear();
  if (bytes.size() < kHeaderSize || bytes.size() > kMostEntryBytes) return false;
  const char* p = bytes.data();
  const int magic = Little16(p);
  if (magic != kLegacyMagic && magic != kWideMagic) return false;
  const int namesSize = Little16(p + 2);
  const int flagCount = Little16(p + 4);
  const int numberCount = Little16(p + 6);
  const int offsetCount = Little16(p + 8);
  const int tableSize = Little16(p + 10);
  // Sizes are read as signed, so one above 32767 shows up negative and is refused here, before the
  // conversions to size_t below.
  if (namesSize <= 0 || flagCount < 0 || numberCount < 0 || offsetCount < 0 || tableSize < 0) {
    return false;
  }
  const std::size_t numberSize = magic == kWideMagic ? 4 : 2;
  std::size_t at = kHeaderSize + static_cast<std::size_t>(namesSize);
  const std::size_t flagsAt = at;
  at += static_cast<std::size_t>(flagCount);
  // With 20 bytes of names and 37 flags, the flags end at 12 + 20 + 37 = 69 and the numbers start
  // at 70.
  at += at % 2;  // the numbers start on an even byte
  const std::size_t numbersAt = at;
  at += static_cast<std::size_t>(numberCount) * numberSize;
  const std::size_t offsetsAt = at;
  at += static_cast<std::size_t>(offsetCount) * 2;
  const std::size_t tableAt = at;
  at += static_cast<std::size_t>(tableSize);
  if (at > bytes.size()) return false;

  // What follows the string table, such as an extended part, is not kept.
  bytes_.assign(bytes.data(), at);
  wideNumbers_ = magic == kWideMagic;
  flagsAt_ = flagsAt;
  flagCount_ = static_cast<std::size_t>(flagCount);
  numbersAt_ = numbersAt;
  numberCount_ = static_cast<std::size_t>(numberCount);
  offsetsAt_ = offsetsAt;
  offsetCount_ = static_cast<std::size_t>(offsetCount);
  tableAt_ = tableAt;
  tableSize_ = static_cast<std::size_t>(tableSize);
  return true;
}

// The order is the order of preference, and a directory may appear more than once. secure_getenv
// returns null in a program run with raised privileges, so there only the system's directories
// remain.
std::vector<std::string> TerminfoDirectories() {
  std::vector<std::string> directories;
  auto add = [&directories](std::string_view directory) {
    if (!directory.empty()) directories.emplace_back(directory);
  };
  auto addSystem = [&add] {
    for (const char* directory : kSystemDirectories) add(directory);
  };
  if (const char* own = secure_getenv("TERMINFO")) add(own);
  if (const char* home = secure_getenv("HOME"); home && home[0] != '\0') {
    add(std::string(home) + "/.terminfo");
  }
  if (const char* list = secure_getenv("TERMINFO_DIRS")) {
    std::string_view rest(list);
    while (true) {
      const std::size_t colon = rest.find(':');
      // Without a further colon the count is npos and the rest is the last member. "/a::/b" gives
      // /a, the system's directories, then /b.
      const std::string_view directory = rest.substr(0, colon);
      // An empty member of the list stands for the system's directories.
      if (directory.empty()) {
        addSystem();
      } else {
        add(directory);
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  addSystem();
  return directories;
}

bool TerminfoEntry::Load(const char* name) {
  Clear();
  if (!UsableName(name)) return false;
  const char first = name[0];
  static constexpr char kHex[] = "0123456789abcdef";
  // For "xterm" the first letter is 0x78, so the directories tried are "x" and then "78".
  const char hexFirst[3] = {kHex[(first >> 4) & 0x0F], kHex[first & 0x0F], '\0'};
  for (const std::string& directory : TerminfoDirectories()) {
    // The entries are kept under their first letter, on some systems under its code in hex.
    for (const std::string& sub : {std::string(1, first), std::string(hexFirst)}) {
      std::string path = directory;
      path += '/';
      path += sub;
      path += '/';
      path += name;
      // One byte over the most an entry may have tells that it has more.
      const auto bytes = platform::ReadRegularFile(path, kMostEntryBytes + 1);
      // A file that Parse refuses does not end the search; the next place is tried, and the entry
      // stays empty meanwhile.
      if (bytes && Parse(*bytes)) return true;
    }
  }
  return false;
}

bool TerminfoEntry::Flag(TermFlag flag) const {
  const auto index = static_cast<std::size_t>(flag);
  if (index >= flagCount_) return false;
  // Read as signed, so that a negative mark for a cancelled flag does not count as set.
  return static_cast<signed char>(bytes_[flagsAt_ + index]) > 0;
}

int TerminfoEntry::Number(TermNumber number) const {
  const auto index = static_cast<std::size_t>(number);
  if (index >= numberCount_) return -1;
  const int value = wideNumbers_ ? Little32(bytes_.data() + numbersAt_ + index * 4)
                                 : Little16(bytes_.data() + numbersAt_ + index * 2);
  // Every negative value, absent or cancelled, comes out as -1.
  return value < 0 ? -1 : value;
}

const char* TerminfoEntry::StringAt(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= offsetCount_) return nullptr;
  const int offset = Little16(bytes_.data() + offsetsAt_ + static_cast<std::size_t>(index) * 2);
  // A negative offset marks a string that is absent or cancelled; one past the table would point
  // outside the kept bytes.
  if (offset < 0 || static_cast<std::size_t>(offset) >= tableSize_) return nullptr;
  const char* start = bytes_.data() + tableAt_ + offset;
  // A string that runs past the table is not taken.
  if (std::memchr(start, '\0', tableSize_ - static_cast<std::size_t>(offset)) == nullptr) {
    return nullptr;
  }
  return start;
}

const char* TerminfoEntry::FunctionKey(int n) const {
  // kf0 and kf1 stand before kf10, kf2 .. kf9 after it, kf11 .. kf63 far further on.
  if (n == 0 || n == 1) return StringAt(65 + n);
  if (n == 10) return StringAt(67);
  // kf2 is string 68 and kf9 string 75, just before khome at 76.
  if (n >= 2 && n <= 9) return StringAt(66 + n);
  // kf11 is string 216 and kf63 string 268.
  if (n >= 11 && n <= 63) return StringAt(205 + n);
  return nullptr;
}

// A capability without its padding marks ("$<5>"), for writing it as plain bytes.
std::string WithoutPadding(std::string_view value) {
  std::string bytes;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '$' && i + 1 < value.size() && value[i + 1] == '<') {
      const std::size_t end = value.find('>', i);
      if (end != std::string_view::npos) {
        // The loop's own step then moves past the '>': in "ab$<5>c" the mark runs from 2 to 5,
        // reading goes on at 6, and "abc" is left. A "$<" that is never closed is copied as it
        // stands.
        i = end;
        continue;
      }
    }
    bytes.push_back(value[i]);
  }
  return bytes;
}

std::string WithoutPadding(const char* value) {
  // A string_view must not be built from a null pointer, so an absent capability becomes an empty
  // string here.
  return value ? WithoutPadding(std::string_view(value)) : std::string();
}

}  // namespace host
