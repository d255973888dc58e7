// The status line: its text from its fields, and what the setters of the composition root and
// the serial layer make of it (the device a path resolves to, what an open port shows, what a
// closing forgets).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/host/process/net_ports.h"
#include "platform/host/terminal/status_line.h"

namespace {

using host::FormatStatusLine;
using host::StatusFields;

StatusFields Fields(int com, std::string path, std::string device, bool open) {
  StatusFields fields;
  fields.com = com;
  fields.path = std::move(path);
  fields.device = std::move(device);
  fields.line = capture::LineSettings{};
  fields.open = open;
  return fields;
}

TEST(StatusLineText, FieldsInOrderWithADashWhereNotKnown) {
  StatusFields open = Fields(1, "/dev/serial/by-id/usb-FTDI-if00", "/dev/ttyUSB0", true);
  open.state = {"adapter", "off", 1, ""};
  open.capture = "run.cap";

  StatusFields seven = Fields(2, "/dev/ttyS5", "/dev/ttyS5", false);
  seven.line = capture::LineSettings{1200, 7, 'O', 2};

  StatusFields unknown;
  unknown.open = true;

  StatusFields hostile = Fields(1, "a\x1b[2J\\b\x07\xc3\xa9", "", false);

  StatusFields server = Fields(1, "rfc2217://hall-3:2217", "10.0.0.7:2217", true);
  server.state = {"server", "auto", -1, "acknowledged ? 8N1, round trip 0.4 ms"};

  // An output given up is told last, open or not.
  StatusFields noticed = Fields(1, "/dev/ttyUSB0", "/dev/ttyUSB0", false);
  noticed.warning = "warning: address 200 goes out as 0x48";
  noticed.outputNote = "pcapng stopped: Broken pipe";

  const struct {
    StatusFields fields;
    const char* text;
  } cases[] = {
      {open,
       "COM1 /dev/serial/by-id/usb-FTDI-if00 -> /dev/ttyUSB0  9600 8N1  rs485: adapter  echo: off"
       "  latency: 1 ms  capture: run.cap"},
      // Closed: no RS485, echo, latency or capture, whatever the fields hold.
      {Fields(1, "/dev/ttyUSB0", "/dev/ttyUSB0", false),
       "COM1 /dev/ttyUSB0 -> /dev/ttyUSB0  9600 8N1"},
      {seven, "COM2 /dev/ttyS5 -> /dev/ttyS5  1200 7O2"},
      {noticed,
       "COM1 /dev/ttyUSB0 -> /dev/ttyUSB0  9600 8N1  warning: address 200 goes out as 0x48"
       "  pcapng stopped: Broken pipe"},
      {Fields(1, "/no/such", "", true),
       "COM1 /no/such -> -  9600 8N1  rs485: -  echo: -  latency: -  capture: -"},
      {unknown, "- - -> -  -  rs485: -  echo: -  latency: -  capture: -"},
      // Behind a device server: what the server said after the latency.
      {server,
       "COM1 rfc2217://hall-3:2217 -> 10.0.0.7:2217  9600 8N1  rs485: server  echo: auto  latency: "
       "-  network: acknowledged ? 8N1, round trip 0.4 ms  capture: -"},
      // Every byte that is not printable ASCII is written \xHH, a backslash doubled.
      {hostile, "COM1 a\\x1B[2J\\\\b\\x07\\xC3\\xA9 -> -  9600 8N1"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatStatusLine(c.fields), c.text);

  StatusFields capture = open;
  capture.capture = "\r\n\x1b]0;x\x07";
  const std::string text = FormatStatusLine(capture);
  for (char ch : text) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << int(ch);
}

TEST(StatusLineText, TheLastCommandAndItsReply) {
  const struct {
    platform::CommandOutcome outcome;
    const char* text;
  } cases[] = {
      {{true, 5, true, 0x06, 12}, "cmd a=005: reply 06 after 12 ms"},
      {{true, 127, true, 0x15, 0}, "cmd a=127: reply 15 after 0 ms"},
      {{true, 200, true, 0xFF, 1000}, "cmd a=200: reply FF after 1000 ms"},
      {{true, 5, false, 0, 99}, "cmd a=005: no reply"},
      {{false, 5, false, 0, 0}, "cmd: sent (plain form)"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::CommandText(c.outcome), c.text);
}

// The address byte is 0x80 plus the unit address, in eight bits.
TEST(StatusLineText, AUnitAddressAbove127IsWarnedOf) {
  const struct {
    int address;
    const char* warning;
    const char* notice;
  } cases[] = {
      {0, "", ""},
      {127, "", ""},
      {128, "warning: address 128 goes out as 0x00",
       "warning: unit address 128 goes out as 0x00, no address byte: no reader answers"},
      {200, "warning: address 200 goes out as 0x48",
       "warning: unit address 200 goes out as 0x48, no address byte: no reader answers"},
      {300, "warning: address 300 goes out as 0xAC",
       "warning: unit address 300 goes out as 0xAC, the address byte of 044"},
      {999, "warning: address 999 goes out as 0x67",
       "warning: unit address 999 goes out as 0x67, no address byte: no reader answers"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::AddressWarning(c.address), c.warning) << c.address;
    EXPECT_EQ(host::AddressNotice(c.address), c.notice) << c.address;
  }
}

class StatusLineState : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qm-status-line.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(StatusLineState, PathsResolveToTheDeviceTheyNameNow) {
  // A by-id style link to a node: the line names the node. Nothing is opened: the node is a
  // FIFO, and opening it would hang.
  const auto node = dir_ / "ttyUSB0";
  ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
  std::filesystem::create_directories(dir_ / "by-id");
  const auto link = dir_ / "by-id" / "usb-adapter";
  std::filesystem::create_symlink("../ttyUSB0", link);
  const std::string resolved = std::filesystem::canonical(node).string();

  host::StatusLine line;
  line.ShowPort(1, capture::LineSettings{});
  line.SetPath(1, link.string());
  EXPECT_EQ(line.Text(), "COM1 " + link.string() + " -> " + resolved + "  9600 8N1");

  // The link goes (the adapter is pulled out) and the port closes: no device any more.
  std::filesystem::remove(link);
  line.SetOpen(1, true);
  line.SetOpen(1, false);
  EXPECT_EQ(line.Fields().device, "");
  // It comes back when the port opens again.
  std::filesystem::create_symlink("../ttyUSB0", link);
  line.SetOpen(1, true);
  EXPECT_EQ(line.Fields().device, resolved);
}

// The URL of a port behind a device server is never looked up as a path, not even where the
// working directory holds a path of that spelling ("tcp:" / "127.0.0.1:7").
TEST_F(StatusLineState, AUrlNamesNoDevice) {
  std::filesystem::create_directory(dir_ / "tcp:");
  ASSERT_EQ(mkfifo((dir_ / "tcp:" / "127.0.0.1:7").c_str(), 0600), 0);
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  host::NetEndpoint endpoint;
  endpoint.url = "tcp://127.0.0.1:7";
  host::NameNetPort(1, endpoint);
  host::StatusLine line;
  line.ShowPort(1, capture::LineSettings{});
  line.SetPath(1, endpoint.url);
  line.SetOpen(1, true);
  const StatusFields fields = line.Fields();
  host::ForgetNetPorts();
  std::filesystem::current_path(was);
  EXPECT_EQ(fields.path, endpoint.url);
  EXPECT_EQ(fields.device, "");
}

TEST_F(StatusLineState, ShowsThePortInForceAndForgetsItsStateWhenItCloses) {
  host::StatusLine line;
  line.SetPath(1, "/no/com1");
  line.SetPath(2, "/no/com2");
  line.SetCapture("cap.txt");
  line.ShowPort(2, capture::LineSettings{4800, 8, 'E', 1});
  line.SetOpen(2, true);
  line.SetRs485(2, "kernel");
  line.SetEcho(2, "auto");
  line.SetLatency(2, 16);
  EXPECT_EQ(line.Text(),
            "COM2 /no/com2 -> -  4800 8E1  rs485: kernel  echo: auto  latency: 16 ms  capture: "
            "cap.txt");

  // The settings name COM1 again: COM2's state is not COM1's.
  line.ShowPort(1, capture::LineSettings{4800, 8, 'E', 1});
  EXPECT_EQ(line.Text(), "COM1 /no/com1 -> -  4800 8E1");

  // Setting what is already there changes nothing; closing forgets RS485, echo and latency.
  line.ShowPort(2, capture::LineSettings{4800, 8, 'E', 1});
  const uint64_t version = line.Version();
  line.SetEcho(2, "auto");
  line.SetPath(2, "/no/com2");
  line.ShowPort(2, capture::LineSettings{4800, 8, 'E', 1});
  EXPECT_EQ(line.Version(), version);
  line.SetOpen(2, false);
  EXPECT_NE(line.Version(), version);
  line.SetOpen(2, true);
  EXPECT_EQ(line.Text(),
            "COM2 /no/com2 -> -  4800 8E1  rs485: -  echo: -  latency: -  capture: cap.txt");
}

// The command and the warning follow the port's fields, in that order, whether the port is open
// or not (a command mode opens it for each command); the command stays until its mode ends, the
// warning while the address is above 127, whose whole text is the notice.
TEST_F(StatusLineState, TheLastCommandAndTheAddressWarningFollowThePortsFields) {
  host::StatusLine line;
  line.SetPath(1, "/no/com1");
  line.ShowPort(1, capture::LineSettings{});
  line.ShowUnitAddress(1);
  EXPECT_EQ(line.Notice(), "");
  uint64_t version = line.Version();
  line.ShowCommand({true, 1, true, 0x06, 12});
  EXPECT_NE(line.Version(), version);
  EXPECT_EQ(line.Text(), "COM1 /no/com1 -> -  9600 8N1  cmd a=001: reply 06 after 12 ms");
  line.SetOpen(1, true);
  line.ShowCommand({true, 1, false, 0, 99});
  EXPECT_EQ(line.Text(),
            "COM1 /no/com1 -> -  9600 8N1  rs485: -  echo: -  latency: -  capture: -  cmd a=001: "
            "no reply");
  line.SetOpen(1, false);
  EXPECT_EQ(line.Text(), "COM1 /no/com1 -> -  9600 8N1  cmd a=001: no reply");

  version = line.Version();
  line.ShowUnitAddress(200);
  EXPECT_NE(line.Version(), version);
  EXPECT_EQ(line.Text(),
            "COM1 /no/com1 -> -  9600 8N1  cmd a=001: no reply  warning: address 200 goes out as "
            "0x48");
  EXPECT_EQ(line.Notice(), host::AddressNotice(200));
  line.ForgetCommand();
  EXPECT_EQ(line.Text(), "COM1 /no/com1 -> -  9600 8N1  warning: address 200 goes out as 0x48");
  version = line.Version();
  line.ShowUnitAddress(200);
  EXPECT_EQ(line.Version(), version);
  line.ShowUnitAddress(5);
  EXPECT_EQ(line.Text(), "COM1 /no/com1 -> -  9600 8N1");
  EXPECT_EQ(line.Notice(), "");
}

// A failed opening's cause stands in place of the device, the command and the warning after
// it; row 27 shows whichever of the failure (with its hint) and the warning came up last, and
// only the failure of the port in force, until that port opens.
TEST_F(StatusLineState, Row27ShowsTheLatestOfThePortsFailureAndTheAddressWarning) {
  host::StatusLine line;
  line.SetPath(1, "/no/com1");
  line.SetPath(2, "/no/com2");
  line.ShowPort(1, capture::LineSettings{});
  line.ShowUnitAddress(200);
  const host::PortFailure denied{EACCES, "Permission denied", "device group dialout: add ..."};
  line.SetFailure(1, denied);
  line.ShowCommand({true, 200, false, 0, 99});
  EXPECT_EQ(line.Text(),
            "COM1 /no/com1: Permission denied  9600 8N1  cmd a=200: no reply  warning: address "
            "200 goes out as 0x48");
  const std::string failure = "COM1 /no/com1: Permission denied (device group dialout: add ...)";
  EXPECT_EQ(line.Notice(), failure) << "the failure came up after the warning";

  line.ShowUnitAddress(300);
  EXPECT_EQ(line.Notice(), host::AddressNotice(300)) << "a warning that says something else";
  line.ShowUnitAddress(300);
  EXPECT_EQ(line.Notice(), host::AddressNotice(300));
  uint64_t version = line.Version();
  line.SetFailure(1, denied);
  EXPECT_NE(line.Version(), version) << "the same failure again is the latest";
  EXPECT_EQ(line.Notice(), failure);

  // COM2 in force has failed in nothing; COM1's failure is back with COM1.
  line.ShowPort(2, capture::LineSettings{});
  EXPECT_EQ(line.Notice(), host::AddressNotice(300));
  line.ShowPort(1, capture::LineSettings{});
  EXPECT_EQ(line.Notice(), failure);

  // A hostile cause reaches the row escaped; an opening clears the failure.
  line.SetFailure(1, {EBUSY, "in use by process 9 (\x1b]0;x\x07)", ""});
  EXPECT_EQ(line.Notice(), "COM1 /no/com1: in use by process 9 (\\x1B]0;x\\x07)");
  version = line.Version();
  line.SetOpen(1, true);
  EXPECT_NE(line.Version(), version);
  EXPECT_EQ(line.Notice(), host::AddressNotice(300));
  line.SetOpen(1, false);
  line.SetFailure(1, denied);
  line.ShowUnitAddress(5);
  EXPECT_EQ(line.Notice(), failure) << "the failure alone";
  line.SetOpen(1, true);
  EXPECT_EQ(line.Notice(), "");
}

}  // namespace
