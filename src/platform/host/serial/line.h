// The line under the host's 8250 emulation: what carries the bytes of COM1 or COM2 to the reader
// and back. The emulation (uart_emulation.h) gives the registers their meanings, keeps the echo
// removal, the line's tap and the look for a line that went away, and knows nothing of how a line
// is made; each kind of line is one implementation of this class. The tty device (tty_line.h) is
// the first; a line over a network connection is another of the same shape. A new kind of line
// is a class of its own beside them and one more case of the maker the composition root binds
// (UartEmulation::UseLineMaker).
//
// One thread, one loop. Nothing of a line runs by itself: before the loop's one ppoll
// (host_wait.h) the emulation calls Flush, the poll waits on Descriptor() for Events() and until
// DeadlineNs(), and then the emulation calls Service with what the poll found and the time, and
// takes data with Read only while the UART lets a receive interrupt in. The emulation also looks
// at the line between waits, where the logic reads the UART's status or finds the receive ring
// empty: Service then gets the result of a poll without a time-out. So a line whose protocol
// needs work between data bytes (a connection being made, settings sent to the far end and
// acknowledged, the far end's notices, output queued) does it in Flush, Service and Read, bounded
// by its own deadlines, and never waits: a call returns what is known now.
//
// A line may be one
//  - whose opening completes in the loop: State() is kOpening until it is kOpen or has failed
//    (kClosed with a Failure); the emulation's presence test waits in the loop meanwhile;
//  - whose settings are applied by the far end and acknowledged late: Apply asks for them,
//    SettingsPending() holds until the far end said what it took, and Applied() is what it took
//    (empty when the far end did not say); the emulation waits in the loop while they are pending;
//  - whose modem lines are unknown: ModemStatus() is empty, and the UART then reads CTS high;
//  - that goes away (a cable pulled, a server restarted): it is closed at once, State() is kGone
//    with the Failure that ended it, and the line looks for itself again at the same path or
//    address at deadlines of its own (a tty every 250 ms, the one periodic wake-up while it is
//    gone; a network line with its own back-off), kOpening while it is being made again; back,
//    it is kOpen with the settings, modem lines and direction it had;
//  - whose far end is a server that says things of its own (a device server on the network):
//    Remarks() is where it is connected, what it acknowledged, its round trip and whether it was
//    kicked back, and TakeWarnings() what it answered wrongly; a tty has none;
//  - whose failure has a cause to show: Failure() is a kind (errno-like) and the cause in words
//    (port_failure.h), for the status line, the capture and standard error.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/line_settings.h"
#include "platform/host/process/host_wait.h"
#include "platform/host/process/port_failure.h"

namespace host {

enum class LineState : uint8_t {
  kOpening,  // being made (a connection, a negotiation): it completes in the loop
  kOpen,     // bytes pass both ways
  kGone,     // was open and went away; closed at once, it looks for itself again
  kClosed,   // closed, or never opened (then Failure says why)
};

// The modem lines from the far end, where the line has them.
struct ModemLines {
  bool cts = false;
  bool dsr = false;
  bool ri = false;
  bool dcd = false;
};

// Errors the line saw in what it received since the last look (where it can tell them).
struct LineErrors {
  bool overrun = false;
  bool parity = false;
  bool framing = false;
  bool brk = false;  // a break
};

// How the RS485 direction of a multidrop line is switched, as the status line and the capture
// show it.
struct LineDirection {
  std::string kind = "off";  // "kernel", "adapter", "off", or the line's own word
  std::string detail;        // the capture's "# rs485: " text; empty with the protocol off
  bool drivesRts = false;    // the line moves RTS itself while sending: MCR RTS leaves it alone
};

// What a line behind a server says of itself beside its settings, for the capture and the
// status line.
struct LineRemarks {
  std::string settingsNote;  // after the capture's open line: "(acknowledged 9600 7O1)"; "" none
  std::string network;       // for the status line: "acknowledged 9600 7O1", "raw TCP"
  int roundTripUs = -1;      // the network's round trip; < 0 not known
  bool kicked = false;       // it went away as a connection that another client took back
};

class Line {
 public:
  virtual ~Line() = default;

  virtual LineState State() const = 0;
  // Why it is not open (kClosed after a failed opening, kGone); no failure while it is fine.
  virtual const PortFailure& Failure() const = 0;
  // What the path or address names now, for the capture and the status line (a tty: the device
  // a link resolves to).
  virtual std::string Resolved() const = 0;

  // The loop. The descriptor to wait on (-1: none now) and what the line itself waits for on it
  // (the emulation adds POLLIN while it takes data, and POLLOUT at a look for THR empty).
  virtual int Descriptor() const = 0;
  virtual short Events() const = 0;
  // When Service is to run even if the descriptor is not ready (monotonic ns; kNoDeadlineNs:
  // never, so that an idle line never wakes the process).
  virtual uint64_t DeadlineNs() const = 0;
  // The loop is about to sleep: what the line queued goes out now (the bytes of one frame in
  // one write).
  virtual void Flush() {}
  // What a poll that asked for `asked` found on the descriptor (`revents`), at a wait or a look,
  // at `nowNs` (monotonic); both 0 when there was no poll of it (its deadline came, or a look
  // found nothing to poll).
  virtual void Service(short asked, short revents, uint64_t nowNs) = 0;
  // Between the waits: what a poll without a time-out would find for `asked` (POLLIN, POLLOUT)
  // now, without ever waiting; Service follows with it. By default one poll of the descriptor.
  virtual short Look(short asked) {
    pollfd one{Descriptor(), asked, 0};
    return one.fd >= 0 && asked != 0 && poll(&one, 1, 0) > 0 ? one.revents : short{0};
  }
  // The line's descriptor is watched for what changes (edge-triggered) rather than for what is:
  // the loop hears of bytes once as they come, and Read is called until it returns less than it
  // was asked for. A tty wants it: each poll of a tty that holds no byte waits for the kernel's
  // work that hands it the bytes on their way, a wake-up of its own for each byte.
  virtual bool EdgeTriggered() const { return false; }
  // Data bytes the line holds already, taken by Read without a poll (a protocol's buffer).
  virtual bool HoldsData() const { return false; }

  // Data. Up to `room` received bytes into `bytes`, in line order: how many (0: none now). A
  // line that went away meanwhile is kGone when Read returns.
  virtual size_t Read(uint8_t* bytes, size_t room) = 0;
  // The line takes bytes now (THR empty), and everything written has left (transmitter empty),
  // as the last Service saw it.
  virtual bool WriteReady() const = 0;
  virtual bool Drained() const = 0;
  // Writes `count` bytes; how many the line took (the rest are dropped, as bytes whose
  // handshake wait ran out).
  virtual size_t Write(const uint8_t* bytes, size_t count) = 0;

  // The line settings: asked for, acknowledged (possibly later), applied as the line took them.
  // Asking drops what was received before.
  virtual void Apply(const capture::LineSettings& asked) = 0;
  virtual bool SettingsPending() const = 0;
  virtual std::optional<capture::LineSettings> Applied() const = 0;

  // DTR and RTS to the far end (RTS is left alone while Direction().drivesRts), and the modem
  // lines from it: empty when they are not known. Errors seen since the last call.
  virtual void SetModemLines(bool dtr, bool rts) = 0;
  virtual std::optional<ModemLines> ModemStatus() = 0;
  virtual LineErrors TakeErrors() { return {}; }

  // What a line behind a server says of itself (none for a line that has nothing to say), and
  // the warnings of its opening and of the server's answers since the last call, each once.
  virtual std::optional<LineRemarks> Remarks() const { return std::nullopt; }
  virtual std::vector<std::string> TakeWarnings() { return {}; }

  // The RS485 direction for the 485/422 protocol (`multidrop`): switched by the line where it
  // can, left to the adapter otherwise, never touched without the protocol. And the line's
  // latency, where it is known (ms; < 0 not known).
  virtual void UseDirection(bool multidrop) = 0;
  virtual LineDirection Direction() const = 0;
  virtual int LatencyMs() const = 0;

  // Gives the line back: its own settings and direction put back, locks freed. kClosed after.
  virtual void Close() = 0;
  // The same from a signal handler: only async-signal-safe calls, at most once.
  virtual void CloseFromSignal() = 0;
};

// Makes the line of COM`com` that `name` (its path or address) names, opening it. Never null:
// a line that could not be opened is kClosed with its Failure.
using LineMaker = std::function<std::unique_ptr<Line>(int com, const std::string& name)>;

}  // namespace host
