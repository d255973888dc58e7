// The port list read from a fixture tree laid out as the kernel and udev lay out sysfs, /dev and
// /proc: an FTDI adapter with by-id and by-path links, a CH340, a CDC-ACM device, the system
// console on an on-board 8250 (below the serial-base devices of recent kernels), a PCI card
// port, legacy 8250 ports with and without a UART, virtual terminals, a lock and open
// descriptors of other processes. The device nodes of the fixture are FIFOs: opening one for
// reading would block, so a list that opened a device would hang the test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/serial/port_list.h"

namespace {

namespace fs = std::filesystem;
using host::PortInfo;
using host::PortUse;

constexpr const char* kUsbBus = "sys/devices/pci0000:00/0000:00:14.0/usb1";

class Fixture {
 public:
  Fixture() {
    char pattern[] = "/tmp/qm-port-list-XXXXXX";
    root_ = mkdtemp(pattern);
    for (const char* driver :
         {"usb-serial/drivers/ftdi_sio", "usb-serial/drivers/ch341-uart", "usb/drivers/cdc_acm",
          "pnp/drivers/serial", "pci/drivers/serial", "platform/drivers/serial8250",
          "serial-base/drivers/ctrl", "serial-base/drivers/port"}) {
      Dir(std::string("sys/bus/") + driver);
    }
  }
  ~Fixture() {
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  const std::string& Root() const { return root_; }

  void Dir(const std::string& path) const { fs::create_directories(root_ + "/" + path); }

  void File(const std::string& path, const std::string& text) const {
    Dir(fs::path(path).parent_path().string());
    std::ofstream(root_ + "/" + path, std::ios::binary) << text;
  }

  // A relative link at `path` to `target` (both below the root), as sysfs and udev make them.
  void Link(const std::string& path, const std::string& target) const {
    const fs::path from = root_ + "/" + path;
    fs::create_directories(from.parent_path());
    fs::create_symlink(fs::path(root_ + "/" + target).lexically_relative(from.parent_path()), from);
  }

  // A link whose text is `text` as given, like the links of /proc/PID/fd.
  void RawLink(const std::string& path, const std::string& text) const {
    const fs::path from = root_ + "/" + path;
    fs::create_directories(from.parent_path());
    fs::create_symlink(text, from);
  }

  void Node(const std::string& name) const {
    Dir("dev");
    ASSERT_EQ(mkfifo((root_ + "/dev/" + name).c_str(), 0600), 0);
  }

  // A device of `subsystem` with its driver.
  void Device(const std::string& dir, const std::string& subsystem,
              const std::string& driver) const {
    Dir(dir);
    Link(dir + "/subsystem", "sys/bus/" + subsystem);
    if (!driver.empty()) Link(dir + "/driver", "sys/bus/" + subsystem + "/drivers/" + driver);
  }

  // The tty class entry `name` below `parent` (the port's device), with its device node.
  void Tty(const std::string& parent, const std::string& name, const std::string& dev) const {
    const std::string dir = parent + "/tty/" + name;
    File(dir + "/dev", dev + "\n");
    Link(dir + "/device", parent);
    Link("sys/class/tty/" + name, dir);
    Node(name);
  }

  void SerialCoreAttributes(const std::string& name, int type, long clock) const {
    const std::string dir = fs::read_symlink(root_ + "/sys/class/tty/" + name).string();
    const std::string base = root_ + "/sys/class/tty/";
    std::ofstream(base + dir + "/type") << type << "\n";
    std::ofstream(base + dir + "/uartclk") << clock << "\n";
  }

  void UsbDevice(const std::string& port, const std::string& vendor, const std::string& product,
                 const std::string& name, const std::string& serial) const {
    const std::string dir = std::string(kUsbBus) + "/" + port;
    Device(dir, "usb", "usb");
    File(dir + "/idVendor", vendor + "\n");
    File(dir + "/idProduct", product + "\n");
    File(dir + "/product", name + "\n");
    if (!serial.empty()) File(dir + "/serial", serial + "\n");
  }

  // The lock line of /proc/locks that names the fixture's node of `name`.
  std::string LockLine(int id, const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(stat((root_ + "/dev/" + name).c_str(), &st), 0);
    char line[160];
    std::snprintf(line, sizeof line, "%d: FLOCK  ADVISORY  WRITE 9999990 %02x:%02x:%llu 0 EOF\n",
                  id, major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return line;
  }

 private:
  std::string root_;
};

const std::string kFtdiId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";

// The machine of the file's comment.
void BuildMachine(const Fixture& f) {
  const std::string usb = kUsbBus;
  // FTDI FT232R: usb-serial port ttyUSB0 below interface 1-2:1.0.
  f.UsbDevice("1-2", "0403", "6001", "FT232R USB UART", "A10K1234");
  f.Device(usb + "/1-2/1-2:1.0", "usb", "ftdi_sio");
  f.Device(usb + "/1-2/1-2:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
  f.Tty(usb + "/1-2/1-2:1.0/ttyUSB0", "ttyUSB0", "188:0");
  // CH340: no serial number.
  f.UsbDevice("1-3", "1a86", "7523", "USB Serial", "");
  f.Device(usb + "/1-3/1-3:1.0", "usb", "ch341");
  f.Device(usb + "/1-3/1-3:1.0/ttyUSB1", "usb-serial", "ch341-uart");
  f.Tty(usb + "/1-3/1-3:1.0/ttyUSB1", "ttyUSB1", "188:1");
  // CDC-ACM: the tty hangs directly below the interface.
  f.UsbDevice("1-4", "2e8a", "000a", "Pico", "E6614C311B");
  f.Device(usb + "/1-4/1-4:1.0", "usb", "cdc_acm");
  f.Tty(usb + "/1-4/1-4:1.0", "ttyACM0", "166:0");
  // On-board 8250 found by PNP, below the serial-base ctrl and port devices.
  f.Device("sys/devices/pnp0/00:01", "pnp", "serial");
  f.Device("sys/devices/pnp0/00:01/00:01:0", "serial-base", "ctrl");
  f.Device("sys/devices/pnp0/00:01/00:01:0/00:01:0.0", "serial-base", "port");
  f.Tty("sys/devices/pnp0/00:01/00:01:0/00:01:0.0", "ttyS0", "4:64");
  f.SerialCoreAttributes("ttyS0", 4, 1843200);
  // A PCI card's port, same layout.
  const std::string card = "sys/devices/pci0000:00/0000:00:03.0";
  f.Device(card, "pci", "serial");
  f.Device(card + "/0000:00:03.0:0", "serial-base", "ctrl");
  f.Device(card + "/0000:00:03.0:0/0000:00:03.0:0.0", "serial-base", "port");
  f.Tty(card + "/0000:00:03.0:0/0000:00:03.0:0.0", "ttyS10", "4:74");
  f.SerialCoreAttributes("ttyS10", 4, 1843200);
  // Legacy ports of the serial8250 platform device: one with a UART, one of type 0 (no UART),
  // one with no UART clock.
  f.Device("sys/devices/platform/serial8250", "platform", "serial8250");
  f.Tty("sys/devices/platform/serial8250", "ttyS2", "4:66");
  f.SerialCoreAttributes("ttyS2", 4, 1843200);
  f.Tty("sys/devices/platform/serial8250", "ttyS3", "4:67");
  f.SerialCoreAttributes("ttyS3", 0, 1843200);
  f.Tty("sys/devices/platform/serial8250", "ttyS4", "4:68");
  f.SerialCoreAttributes("ttyS4", 4, 0);
  // Virtual ttys: no device link (tty0 and the aliases are left out by name as well).
  for (const char* name : {"tty", "tty0", "tty63", "console", "ptmx", "ttyprintk"}) {
    f.File(std::string("sys/devices/virtual/tty/") + name + "/dev", "5:0\n");
    f.Link(std::string("sys/class/tty/") + name, std::string("sys/devices/virtual/tty/") + name);
  }
  f.Node("console");
  // Stable names.
  f.Link(kFtdiId.substr(1), "dev/ttyUSB0");
  f.Link("dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", "dev/ttyUSB0");
  f.Link("dev/serial/by-path/pci-0000:00:14.0-usbv2-0:2:1.0-port0", "dev/ttyUSB0");
  f.Link("dev/serial/by-id/usb-1a86_USB_Serial-if00-port0", "dev/ttyUSB1");
  f.Link("dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0", "dev/ttyUSB1");
  f.Link("dev/serial/by-id/usb-Raspberry_Pi_Pico_E6614C311B-if00", "dev/ttyACM0");
  // /proc: the console on ttyS0, ttyUSB1 locked, ttyACM0 open in a process, and a process that
  // holds the node of an FTDI adapter unplugged since (not the device of that name now).
  f.File("proc/consoles",
         "ttyS0                -W- (EC p a)    4:64\ntty0                 -WU (E  p  )    4:1\n");
  f.File("proc/locks",
         "1: POSIX  ADVISORY  WRITE 9999991 00:1a:12345 0 EOF\n" + f.LockLine(2, "ttyUSB1"));
  f.RawLink("proc/9999998/fd/0", "/dev/pts/3");
  f.RawLink("proc/9999998/fd/3", "/dev/ttyACM0");
  f.RawLink("proc/9999997/fd/4", "/dev/ttyUSB0 (deleted)");
  f.Dir("proc/9999996/fd");
  f.File("proc/sys/kernel/pid_max", "4194304\n");  // not a process
}

TEST(PortList, FixtureMachineGivesTheTable) {
  Fixture f;
  BuildMachine(f);
  const std::string expected =
      "/dev/ttyACM0  cdc_acm     2e8a:000a held serial=E6614C311B product=\"Pico\""
      " by-id=/dev/serial/by-id/usb-Raspberry_Pi_Pico_E6614C311B-if00\n"
      "/dev/ttyS0    serial      -         console\n"
      "/dev/ttyS2    serial8250  -         free\n"
      "/dev/ttyS10   serial      -         free\n"
      "/dev/ttyUSB0  ftdi_sio    0403:6001 free serial=A10K1234 product=\"FT232R USB UART\""
      " by-id=" +
      kFtdiId +
      " by-path=/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"
      " by-path=/dev/serial/by-path/pci-0000:00:14.0-usbv2-0:2:1.0-port0\n"
      "/dev/ttyUSB1  ch341-uart  1a86:7523 held product=\"USB Serial\""
      " by-id=/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0"
      " by-path=/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0\n";
  EXPECT_EQ(host::FormatPortList(host::ListSerialPorts(f.Root())), expected);

  // RunPortList prints the same and exits 0.
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host::RunPortList(out, f.Root() + "/"), 0);
  std::fclose(out);
  EXPECT_EQ(std::string(text, size), expected);
  std::free(text);
}

TEST(PortList, ProcessesThatCannotBeSeenLeaveTheUseUnknown) {
  struct Case {
    const char* what;
    void (*change)(const Fixture&);
  };
  const Case cases[] = {
      {"a process whose descriptors cannot be read",
       [](const Fixture& f) { f.File("proc/9999995/fd", ""); }},  // opendir fails: ENOTDIR
      {"no /proc at all", [](const Fixture& f) { fs::remove_all(f.Root() + "/proc"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    BuildMachine(f);
    c.change(f);
    std::vector<std::pair<std::string, PortUse>> uses;
    for (const PortInfo& p : host::ListSerialPorts(f.Root())) uses.emplace_back(p.name, p.use);
    const bool procGone = !fs::exists(f.Root() + "/proc");
    const PortUse seen = procGone ? PortUse::kUnknown : PortUse::kHeld;
    const std::vector<std::pair<std::string, PortUse>> expected = {{"ttyACM0", seen},
                                                                   {"ttyS0", PortUse::kUnknown},
                                                                   {"ttyS2", PortUse::kUnknown},
                                                                   {"ttyS10", PortUse::kUnknown},
                                                                   {"ttyUSB0", PortUse::kUnknown},
                                                                   {"ttyUSB1", seen}};
    EXPECT_EQ(uses, expected);
  }
}

TEST(PortList, WhatADeviceNamesItselfIsEscaped) {
  Fixture f;
  BuildMachine(f);
  // A USB device chooses its product and serial strings; a link name may hold any byte.
  f.File(std::string(kUsbBus) + "/1-3/product", "Evil\x1b[2J \"q\" \\ \xc3\xa9\n");
  f.File(std::string(kUsbBus) + "/1-3/serial", "A B\x07\n");
  f.Link("dev/serial/by-id/bad\x1b]0;x\x07name", "dev/ttyUSB1");
  const std::string list = host::FormatPortList(host::ListSerialPorts(f.Root()));
  EXPECT_NE(list.find("/dev/ttyUSB1  ch341-uart  1a86:7523 held serial=A\\x20B\\x07 "
                      "product=\"Evil\\x1b[2J \\\"q\\\" \\\\ \\xc3\\xa9\" "
                      "by-id=/dev/serial/by-id/bad\\x1b]0;x\\x07name "),
            std::string::npos)
      << list;
  for (const char c : list) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || (b >= 0x20 && b < 0x7F)) << "byte " << int(b);
  }
}

TEST(PortList, NoSerialPortIsOneLine) {
  Fixture f;
  EXPECT_EQ(host::FormatPortList(host::ListSerialPorts(f.Root())), "no serial ports found\n");
  // Only virtual ttys and a legacy port without a UART.
  BuildMachine(f);
  for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0", "ttyS2", "ttyS10"}) {
    fs::remove(f.Root() + "/sys/class/tty/" + name);
  }
  EXPECT_EQ(host::FormatPortList(host::ListSerialPorts(f.Root())), "no serial ports found\n");
  EXPECT_EQ(host::FormatPortList({}), "no serial ports found\n");
}

// The machine itself, read as --list reads it. The end-to-end port list test runs this case
// under strace with every open of the serial devices and the console made to fail, and checks
// that none was tried.
TEST(PortListRealMachine, ReadsWithoutOpeningADevice) {
  const std::vector<PortInfo> ports = host::ListSerialPorts("/");
  for (const PortInfo& p : ports) {
    EXPECT_EQ(p.device, "/dev/" + p.name);
    EXPECT_NE(p.name.rfind("pts", 0), 0U);
  }
  EXPECT_EQ(host::RunPortList(stdout, "/"), 0);
}

}  // namespace
