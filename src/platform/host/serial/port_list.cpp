#include "platform/host/serial/port_list.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "capture/escaped_text.h"
#include "platform/core/regular_file.h"
#include "platform/host/process/system_text_file.h"
#include "platform/host/serial/device_holders.h"

namespace host {

namespace {

constexpr std::size_t kMaxAttributeBytes = 4096;  // one sysfs attribute, /proc/consoles
constexpr std::size_t kMaxDirEntries = 1 << 20;   // entries read from any one directory
constexpr int kMaxDeviceDepth = 16;               // levels walked up a sysfs device path

std::string Join(const std::string& root, const std::string& path) {
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

std::string Basename(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// A one-line attribute without its trailing newline and blanks.
std::optional<std::string> ReadAttribute(const std::string& path) {
  auto text = platform::ReadRegularFile(path, kMaxAttributeBytes, false);
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
  return text;
}

std::optional<long> ReadNumberAttribute(const std::string& path) {
  const auto text = ReadAttribute(path);
  if (!text || text->empty() || text->size() > 18) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text->c_str(), &end, 0);
  if (*end != '\0') return std::nullopt;
  return value;
}

std::optional<std::string> RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ttyS2 before ttyS10: the name without its trailing digits, then their value.
bool NaturalLess(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    std::size_t cut = s.size();
    while (cut > 0 && s[cut - 1] >= '0' && s[cut - 1] <= '9') --cut;
    const std::string digits = s.substr(cut);
    return std::make_pair(s.substr(0, cut),
                          digits.empty() || digits.size() > 9 ? -1L : std::stol(digits));
  };
  const auto sa = split(a);
  const auto sb = split(b);
  if (sa != sb) return sa < sb;
  return a < b;
}

// Virtual terminals and the tty aliases: never serial ports, whatever sysfs says.
bool IsVirtualTerminalName(const std::string& name) {
  if (name == "tty" || name == "console" || name == "ptmx") return true;
  return name.size() > 3 && name.compare(0, 3, "tty") == 0 && AllDigits(name.substr(3));
}

// The driver of the port: the `driver` link of its device. Since Linux 6.5 the tty of a
// serial-core port hangs below two devices of the serial-base bus (ctrl and port) whose driver
// is that bus's own; the hardware's driver sits on the device above them.
std::string DriverName(const std::string& device) {
  std::string dir = device;
  for (int depth = 0; depth < kMaxDeviceDepth && dir != "/"; ++depth) {
    const auto subsystem = ReadSystemLink(dir + "/subsystem");
    if (subsystem && Basename(*subsystem) == "serial-base") {
      dir = Parent(dir);
      continue;
    }
    const auto driver = ReadSystemLink(dir + "/driver");
    return driver ? Basename(*driver) : std::string();
  }
  return {};
}

// Vendor:product, product and serial number of the USB device the port belongs to: the first
// device with an idVendor on the way up, not above the sysfs device tree.
void ReadUsbIdentity(const std::string& device, const std::string& devicesRoot, PortInfo& port) {
  std::string dir = device;
  for (int depth = 0; depth < kMaxDeviceDepth; ++depth) {
    if (dir == "/" || dir.size() <= devicesRoot.size()) return;
    const auto vendor = ReadAttribute(dir + "/idVendor");
    if (vendor) {
      const auto product = ReadAttribute(dir + "/idProduct");
      port.usbId = *vendor + ":" + product.value_or("????");
      port.product = ReadAttribute(dir + "/product").value_or("");
      port.serial = ReadAttribute(dir + "/serial").value_or("");
      return;
    }
    dir = Parent(dir);
  }
}

// A port of the tty class, or nothing when it is no serial port.
std::optional<PortInfo> ReadTtyEntry(const std::string& root, const std::string& name,
                                     const std::string& devicesRoot) {
  if (IsVirtualTerminalName(name)) return std::nullopt;
  const std::string entry = Join(root, "/sys/class/tty/" + name);
  // Ttys without a device behind them (virtual terminals, pseudo-terminals) have no link.
  const auto device = RealPath(entry + "/device");
  if (!device) return std::nullopt;
  // A serial-core port the kernel registered with no UART found behind it.
  const auto type = ReadNumberAttribute(entry + "/type");
  if (type && *type == 0) return std::nullopt;
  const auto clock = ReadNumberAttribute(entry + "/uartclk");
  if (clock && *clock == 0) return std::nullopt;

  PortInfo port;
  port.name = name;
  port.device = "/dev/" + name;
  port.driver = DriverName(*device);
  ReadUsbIdentity(*device, devicesRoot, port);
  return port;
}

// The links of /dev/serial/by-id or by-path that name each port.
void ReadStableNames(const std::string& root, const std::string& kind,
                     std::vector<PortInfo>& ports) {
  const std::string dirPath = "/dev/serial/" + kind;
  const auto names = ListSystemDirectory(Join(root, dirPath), kMaxDirEntries);
  if (!names) return;
  for (const std::string& link : *names) {
    const auto target = ReadSystemLink(Join(root, dirPath + "/" + link));
    if (!target) continue;
    const std::string device = Basename(*target);
    for (PortInfo& port : ports) {
      if (port.name != device) continue;
      (kind == "by-id" ? port.byId : port.byPath).push_back(dirPath + "/" + link);
    }
  }
  for (PortInfo& port : ports) {
    std::sort(port.byId.begin(), port.byId.end());
    std::sort(port.byPath.begin(), port.byPath.end());
  }
}

// The blank-separated words of a text, line by line (no stream: the console's binary carries
// none of the C++ stream and locale machinery).
std::vector<std::vector<std::string>> WordsByLine(const std::string& text) {
  std::vector<std::vector<std::string>> lines(1);
  std::string word;
  for (const char c : text + "\n") {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!word.empty()) lines.back().push_back(std::move(word));
      word.clear();
      if (c == '\n') lines.emplace_back();
    } else {
      word.push_back(c);
    }
  }
  return lines;
}

// /proc/consoles: "ttyS0                -W- (EC p a)    4:64", the name first.
void MarkConsoles(const std::string& root, std::vector<PortInfo>& ports) {
  const auto text =
      platform::ReadRegularFile(Join(root, "/proc/consoles"), kMaxAttributeBytes, false);
  if (!text) return;
  for (const auto& words : WordsByLine(*text)) {
    if (words.empty()) continue;
    for (PortInfo& port : ports) {
      if (port.name == words.front()) port.console = true;
    }
  }
}

// A lock of /proc/locks on a port's device node: held.
void MarkLocked(const std::string& root, std::vector<PortInfo>& ports) {
  const std::vector<FileLock> locks = ReadFileLocks(root);
  for (PortInfo& port : ports) {
    struct stat st {};
    if (stat(Join(root, port.device).c_str(), &st) != 0) continue;
    for (const FileLock& lock : locks) {
      if (lock.device == st.st_dev && lock.inode == st.st_ino) port.use = PortUse::kHeld;
    }
  }
}

// Open descriptors of other processes. A process whose descriptors cannot be read leaves every
// port that is not seen held unknown.
void MarkOpenDescriptors(const std::string& root, std::vector<PortInfo>& ports) {
  const bool all = ForEachOtherDescriptor(root, [&](pid_t, const std::string& target) {
    for (PortInfo& port : ports) {
      if (target == port.device) port.use = PortUse::kHeld;
    }
  });
  if (all) return;
  for (PortInfo& port : ports) {
    if (port.use == PortUse::kFree) port.use = PortUse::kUnknown;
  }
}

std::string Column(const std::string& text, std::size_t width) {
  const std::string value = text.empty() ? "-" : text;
  return value.size() >= width ? value + " " : value + std::string(width - value.size(), ' ');
}

const char* UseText(const PortInfo& port) {
  if (port.console) return "console";
  switch (port.use) {
    case PortUse::kHeld:
      return "held";
    case PortUse::kUnknown:
      return "unknown";
    case PortUse::kFree:
      break;
  }
  return "free";
}

}  // namespace

std::vector<PortInfo> ListSerialPorts(const std::string& root) {
  std::vector<PortInfo> ports;
  const auto names = ListSystemDirectory(Join(root, "/sys/class/tty"), kMaxDirEntries);
  if (!names) return ports;
  const std::string devicesRoot =
      RealPath(Join(root, "/sys/devices")).value_or(Join(root, "/sys/devices"));
  for (const std::string& name : *names) {
    if (auto port = ReadTtyEntry(root, name, devicesRoot)) ports.push_back(std::move(*port));
  }
  std::sort(ports.begin(), ports.end(),
            [](const PortInfo& a, const PortInfo& b) { return NaturalLess(a.name, b.name); });
  ReadStableNames(root, "by-id", ports);
  ReadStableNames(root, "by-path", ports);
  MarkConsoles(root, ports);
  MarkLocked(root, ports);
  MarkOpenDescriptors(root, ports);
  return ports;
}

// One port a line: device, driver, USB vendor:product, use (free, held, unknown or console),
// then what is known of serial=, product=, by-id= and by-path=. "-" stands for nothing known.
std::string FormatPortList(const std::vector<PortInfo>& ports) {
  if (ports.empty()) return "no serial ports found\n";
  std::string out;
  for (const PortInfo& port : ports) {
    std::string line = Column(capture::ListedText(port.device, false), 14) +
                       Column(capture::ListedText(port.driver, false), 12) +
                       Column(capture::ListedText(port.usbId, false), 10) + UseText(port);
    if (!port.serial.empty()) line += " serial=" + capture::ListedText(port.serial, false);
    if (!port.product.empty())
      line += " product=\"" + capture::ListedText(port.product, true) + "\"";
    for (const std::string& name : port.byId) line += " by-id=" + capture::ListedText(name, false);
    for (const std::string& name : port.byPath)
      line += " by-path=" + capture::ListedText(name, false);
    out += line + "\n";
  }
  return out;
}

int RunPortList(std::FILE* out, const std::string& root) {
  const std::string text = FormatPortList(ListSerialPorts(root));
  std::fputs(text.c_str(), out);
  std::fflush(out);
  return 0;
}

}  // namespace host
