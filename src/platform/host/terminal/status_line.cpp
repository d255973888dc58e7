/*
 * Keeps what is known about two serial ports and the console's settings, and turns it into the
 * texts of rows 26 and 27. The setters store their values and raise version_, which the renderer
 * compares before it asks for Text and Notice. Text gathers the fields of the port in force and
 * formats them, while Notice picks the later of that port's failure and the address warning by
 * stamps drawn from one counter.
 */
#include "platform/host/terminal/status_line.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "capture/escaped_text.h"
#include "platform/host/process/net_ports.h"

namespace host {

namespace {

// A text from outside as it may reach the terminal (platform/core/shown_text.h); "-" for an
// empty text.
std::string Shown(std::string_view text) { return text.empty() ? "-" : capture::ShownText(text); }

// 9600 baud, 8 data bits, parity N and 1 stop bit give "9600 8N1".
std::string LineText(const std::optional<capture::LineSettings>& line) {
  if (!line) return "-";
  return std::to_string(line->baud) + " " + std::to_string(line->dataBits) + line->parity +
         std::to_string(line->stopBits);
}

}  // namespace

std::string CommandText(const platform::CommandOutcome& outcome) {
  if (!outcome.addressed) return "cmd: sent (plain form)";
  char text[64];
  if (outcome.replied) {
    std::snprintf(text, sizeof text, "cmd a=%03u: reply %02X after %u ms", outcome.address,
                  outcome.reply, outcome.afterMs);
  } else {
    std::snprintf(text, sizeof text, "cmd a=%03u: no reply", outcome.address);
  }
  return text;
}

namespace {
constexpr int kLastAddress = 127;
constexpr unsigned kAddressBit = 0x80;

unsigned AddressByte(int address) { return (kAddressBit + static_cast<unsigned>(address)) & 0xFF; }
}  // namespace

std::string AddressWarning(int address) {
  if (address <= kLastAddress) return "";
  char text[64];
  std::snprintf(text, sizeof text, "warning: address %d goes out as 0x%02X", address,
                AddressByte(address));
  return text;
}

std::string AddressNotice(int address) {
  if (address <= kLastAddress) return "";
  const unsigned byte = AddressByte(address);
  char text[96];
  // Addresses 128 to 255 wrap round to 0x00 to 0x7F, below the address bit. From 256 to 383 the
  // bit is set again, so 256 goes out as 0x80 and reads as address 000.
  if (byte < kAddressBit) {
    std::snprintf(text, sizeof text,
                  "warning: unit address %d goes out as 0x%02X, no address byte: no reader answers",
                  address, byte);
  } else {
    std::snprintf(text, sizeof text,
                  "warning: unit address %d goes out as 0x%02X, the address byte of %03u", address,
                  byte, byte - kAddressBit);
  }
  return text;
}

std::string FormatStatusLine(const StatusFields& fields) {
  std::string text = fields.com == 1 || fields.com == 2 ? "COM" + std::to_string(fields.com) : "-";
  text += ' ';
  text += Shown(fields.path);
  // The cause replaces the device only while the port is closed; a closed port without a failure
  // still shows the device its path leads to.
  if (!fields.open && !fields.failure.empty()) {
    text += ": ";
    text += Shown(fields.failure);
  } else {
    text += " -> ";
    text += Shown(fields.device);
  }
  text += "  " + LineText(fields.line);
  if (fields.open) {
    text += "  rs485: " + Shown(fields.state.rs485);
    text += "  echo: " + Shown(fields.state.echo);
    text += "  latency: ";
    text += fields.state.latencyMs < 0 ? "-" : std::to_string(fields.state.latencyMs) + " ms";
    if (!fields.state.network.empty()) text += "  network: " + Shown(fields.state.network);
    text += "  capture: " + Shown(fields.capture);
  }
  // The command and the warning go in unescaped because Fields takes them from CommandText and
  // AddressWarning, which build them from fixed words and numbers. The output note comes from a
  // caller, so it is escaped.
  if (!fields.command.empty()) text += "  " + fields.command;
  if (!fields.warning.empty()) text += "  " + fields.warning;
  if (!fields.outputNote.empty()) text += "  " + capture::ShownText(fields.outputNote);
  return text;
}

// Setting a value that is already there leaves version_ alone, so callers may repeat themselves
// without causing the row to be compared again.
template <typename T>
void StatusLine::Change(T& field, T value) {
  if (field == value) return;
  field = std::move(value);
  ++version_;
}

void StatusLine::Resolve(int com) {
  Port& port = At(com);
  // The URL of a port behind a device server names no file and is never looked up: its device
  // is the address the serial layer tells (SetDevice).
  if (NetPortOf(com) != nullptr) return;
  // realpath looks at every part of the path and follows its links; it opens nothing.
  std::string device;
  // Given no buffer, realpath allocates its result, which the unique_ptr frees. An empty path, one
  // too long or one that does not resolve leaves the device empty, shown as "-".
  if (!port.path.empty() && port.path.size() < PATH_MAX) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(port.path.c_str(), nullptr),
                                                         &std::free);
    if (resolved) device = resolved.get();
  }
  Change(port.device, std::move(device));
}

void StatusLine::ShowPort(int com, const std::optional<capture::LineSettings>& line) {
  Change(com_, com);
  Change(line_, line);
}

void StatusLine::SetPath(int com, std::string_view path) {
  // At takes every number but 2 for the first port. The path is stored before Resolve, which reads
  // it from the port.
  Port& port = At(com);
  Change(port.path, std::string(path));
  Resolve(com);
}

void StatusLine::SetCapture(std::string_view file) { Change(capture_, std::string(file)); }

void StatusLine::ShowUnitAddress(int address) {
  // The same address set again must not renew its stamp, or an old warning would push a newer
  // failure off row 27.
  if (address == unitAddress_) return;
  // A warning that comes up, or says something else now, is the latest one.
  if (address > kLastAddress) addressStamp_ = ++noticeStamps_;
  unitAddress_ = address;
  ++version_;
}

void StatusLine::ShowCommand(const platform::CommandOutcome& outcome) {
  Change(command_, CommandText(outcome));
}

void StatusLine::ForgetCommand() { Change(command_, std::string()); }

void StatusLine::SetOutputNote(std::string_view text) { Change(outputNote_, std::string(text)); }

void StatusLine::SetOpen(int com, bool open) {
  Port& port = At(com);
  Change(port.open, open);
  // A successful opening ends the failure, so a later close does not bring the old cause back.
  if (open && port.failure.Failed()) {
    port.failure = PortFailure();
    ++version_;
  }
  if (!open) {
    Change(port.state.rs485, std::string());
    Change(port.state.echo, std::string());
    Change(port.state.latencyMs, -1);
  }
  // Looked up at every opening and closing, since a link in the path may lead to another device by
  // now.
  Resolve(com);
}

void StatusLine::SetFailure(int com, const PortFailure& failure) {
  Port& port = At(com);
  port.failure = failure;
  // Each failed opening is the latest, the same cause again included.
  port.failureStamp = ++noticeStamps_;
  // Raised without comparing, because a repeated cause with a new stamp can still change what
  // Notice picks.
  ++version_;
}

void StatusLine::SetRs485(int com, std::string_view state) {
  Change(At(com).state.rs485, std::string(state));
}

void StatusLine::SetEcho(int com, std::string_view state) {
  Change(At(com).state.echo, std::string(state));
}

void StatusLine::SetLatency(int com, int milliseconds) {
  // All negative values become -1, so one unknown latency after another counts as no change.
  Change(At(com).state.latencyMs, milliseconds < 0 ? -1 : milliseconds);
}

void StatusLine::SetDevice(int com, std::string_view device) {
  Change(At(com).device, std::string(device));
}

void StatusLine::SetNetwork(int com, std::string_view state) {
  Change(At(com).state.network, std::string(state));
}

uint64_t StatusLine::Version() const { return version_; }

StatusFields StatusLine::Fields() const {
  StatusFields fields;
  fields.com = com_;
  fields.line = line_;
  fields.command = command_;
  fields.warning = AddressWarning(unitAddress_);
  fields.outputNote = outputNote_;
  // While no port is in force its fields keep their defaults, and the line begins "- - -> -".
  if (com_ == 1 || com_ == 2) {
    const Port& port = ports_[com_ - 1];
    fields.path = port.path;
    fields.device = port.device;
    fields.open = port.open;
    fields.state = port.state;
    fields.capture = capture_;
    fields.failure = port.failure.cause;
  }
  return fields;
}

std::string StatusLine::Text() const { return FormatStatusLine(Fields()); }

std::string StatusLine::Notice() const {
  std::string warning = AddressNotice(unitAddress_);
  if (com_ == 1 || com_ == 2) {
    const Port& port = ports_[com_ - 1];
    // Address 200 takes stamp 1 and a failure after it stamp 2, so the failure shows. A change to
    // address 201 takes stamp 3 and brings the warning up. Back at address 5 there is no warning,
    // and the failure shows again while the port stays closed.
    const bool failed = !port.open && port.failure.Failed();
    if (failed && (warning.empty() || port.failureStamp > addressStamp_))
      return PortFailureText(com_, port.path, port.failure);
  }
  return warning;
}

// Built at the first call; every caller shares this one object.
StatusLine& HostStatusLine() {
  static StatusLine line;
  return line;
}

}  // namespace host
