// The port io of the Linux host: two 8250 UARTs and the 8259 emulated over lines (line.h), on the
// console's one thread.
//
// COM1 and COM2 are what the command line or $QUILLMAR_COM1 and $QUILLMAR_COM2 name (by default
// /dev/ttyS0 and /dev/ttyS1); the line maker makes the line of that name (a tty by default). The
// registers keep the meanings the driver relies on:
//  - IIR, the presence test: the line is made and, where its opening completes in the loop, waited
//    for there. A line that did not open reads FFh, an absent port, and its cause is kept
//    (port_failure.h).
//  - the serial BIOS line set-up: the baud rate, parity, data and stop bits of the line parameter
//    byte asked of the line, waited for in the loop while the far end is to acknowledge them, and
//    read back as applied. Then the RS485 direction of this opening's use and the echo removal.
//  - IER bit 0, MCR OUT2 and the unmasked IRQ: receive interrupts on. Received bytes enter the ring
//    through the installed handler (vector 8 + IRQ), once per byte, RBR holding the byte, at these
//    moments only: the host's waits (the loop serves the line: this class is one of its sources),
//    every read of LSR, and a look of the logic at an empty ring (at most once a millisecond).
//    "Interrupts disabled" keeps them out; in between, the bytes wait in the line (the kernel's
//    tty buffer), as on a PC they would wait in the UART for the interrupt.
//  - MSR: the line's modem lines, CTS high where they are not known. MCR DTR/RTS: set on the
//    line. LSR THR and TX empty: the line takes a byte now, with the line's errors. THR: one byte
//    written, dropped when the line cannot take it.
//  - IER bit 0 off (closing): the line given back (its own settings and direction put back).
// A line that goes away (hang-up, I/O error, end of file, a connection lost) is closed at once:
// CTS and THR empty read low meanwhile, so bytes sent are dropped, and it looks for itself again
// at deadlines of the loop (a tty every 250 ms, the one periodic wake-up, only while it is gone)
// until it is back or the mode ends. Held echo bytes are decided at a deadline of the loop too.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/port_io.h"
#include "platform/core/uart_register_map.h"
#include "platform/core/uart_registers.h"
#include "platform/host/process/host_wait.h"
#include "platform/host/process/port_failure.h"
#include "platform/host/serial/adapter_line.h"
#include "platform/host/serial/line.h"
#include "platform/host/serial/rs485_direction.h"

namespace host {

// How every port meets its line and adapter, set once for the program: the echo removal, and the
// tty lines' RS485 calls (nullptr: the kernel's) and sysfs root.
struct AdapterSetup {
  EchoMode echo = EchoMode::kAuto;
  Rs485Calls* rs485 = nullptr;
  std::string sysfsRoot = "/";
};

class UartEmulation : public platform::PortIoDevice, public LoopSource {
 public:
  static constexpr size_t kReadBytes = 512;  // read from a line at a time

  // Makes tty lines with the default setup, and serves its lines in the loop's waits.
  UartEmulation();
  ~UartEmulation() override;
  UartEmulation(const UartEmulation&) = delete;
  UartEmulation& operator=(const UartEmulation&) = delete;

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  platform::InterruptHandler GetVector(uint8_t number) override;
  void SetVector(uint8_t number, platform::InterruptHandler handler) override;
  void SerialLineInit(uint8_t portIndex, uint8_t parameters) override;
  // Presents the screen when a presentation is due, then sleeps in the loop until pause
  // `pauseOfWait` ends, or, where nothing arrives, until the last pause of the wait ends (a
  // presentation the 16 ms rule holds back is made when it falls due meanwhile); returns at once
  // from a pause whose end has passed. Ends early when bytes enter the ring or a line changes.
  void Pause1ms(uint32_t pauseOfWait, uint32_t pausesOfWait) override;
  // One wait of the loop, up to `atMostMs` or an undecided Esc's decision, ended by bytes
  // entering the ring, a line changing or a key.
  void AwaitByteOrKey(uint32_t atMostMs) override;
  void LookingAtEmptyRing() override;
  void AnnounceLineUse(const platform::LineUse& use) override;

  // LoopSource: the lines being made, those that take data, and the deadlines of the lines and
  // of the echo removal.
  int Descriptors(pollfd (&fds)[kMaxDescriptors]) override;
  uint64_t DeadlineNs() override;
  bool Serve(const pollfd* fds, int count) override;

  // How the ports meet their adapters (the echo removal, the RS485 calls, the sysfs root).
  void UseAdapterSetup(const AdapterSetup& setup);
  // What makes the lines from then on (by default tty lines).
  void UseLineMaker(LineMaker maker);

  // Gives every line back.
  void CloseAll();
  // For a signal handler: only async-signal-safe calls, gives the lines back without freeing
  // anything (the process is about to end).
  void CloseAllFromSignal();

  // State, for tests and diagnostics.
  bool DeviceOpen(int com) const;         // a line is held: open, or gone and looked for
  bool Vanished(int com) const;           // it went away and is not back
  uint64_t BytesReceived(int com) const;  // bytes read from the line since it was opened
  const Line* LineOf(int com) const { return At(com).line.get(); }
  // The cause of the last opening of COMn that failed (none: it never failed).
  const PortFailure& LastFailure(int com) const { return At(com).failure; }
  // One line for each port that failed, its last failure (port_failure.h), each with its
  // newline; "" when none failed.
  std::string FailureLines() const;
  const AdapterLine& Adapter(int com) const { return At(com).adapter; }

 private:
  struct Port {
    uint16_t base = 0;
    int irq = 0;
    int com = 0;
    uint8_t ier = 0;
    uint8_t mcr = 0;
    uint8_t lcr = kLcrInitial;
    uint8_t rbr = 0;
    uint8_t scratch = 0;
    std::unique_ptr<Line> line;
    LineState seen = LineState::kClosed;  // the line's state as this class last acted on it
    bool closePending = false;            // IER turned receiving off with interrupts disabled
    PortFailure failure;                  // of the last opening that failed
    std::string failedPath;               // the path that opening looked at
    std::string path;                     // as it was named when the line was made
    bool tapped = false;                  // its opening was reported to the line's tap
    AdapterLine adapter;
    uint64_t received = 0;
    bool watchedByEdge = false;  // its descriptor is in edgeSet_
    bool readable = false;       // bytes came that no read has taken to the end yet
  };

  uint8_t ReadRegister(Port& p, platform::UartRegister reg);
  void WriteRegister(Port& p, platform::UartRegister reg, uint8_t value);
  bool Present(Port& p);
  // Waits in the loop while the line is being made or its settings are pending; false when a
  // key gave the opening up (the line is closed then).
  bool AwaitLine(Port& p);
  uint8_t ModemStatus(Port& p);
  uint8_t LineStatus(Port& p);
  void Transmit(Port& p, uint8_t value);
  void SetModemLines(Port& p, uint8_t mcr);
  void WriteIer(Port& p, uint8_t value);
  void CloseLine(Port& p);
  void ReportOpening(Port& p, const capture::LineSettings& asked);
  // The opening failed: its cause goes to the status line and the line's tap, and is kept for
  // the end of the program.
  void ReportFailure(Port& p, const std::string& path, PortFailure failure);
  bool Gate(const Port& p) const;
  // Receive interrupts would be let in now.
  bool Receiving(const Port& p) const;
  // The line is open and not gone.
  bool Usable(const Port& p) const;
  // One poll of the line without a time-out (asking POLLOUT too with `forWrite`), then served.
  void Look(Port& p, bool forWrite);
  // What a poll that asked `asked` found; true when the waiter may see a change: bytes entered
  // the ring, the line opened, settled or went away.
  bool ServeLine(Port& p, short asked, short revents, uint64_t now);
  // Reads what the line has at `now` and lets it in; true when bytes entered the ring.
  bool ReceiveFromLine(Port& p, uint64_t now);
  // Bytes read at `ns` on their way through the echo removal to the handler.
  void Arrived(Port& p, const uint8_t* bytes, size_t count, uint64_t ns);
  // The installed handler once for each byte, in turn in RBR.
  void Interrupt(Port& p, const uint8_t* bytes, size_t count);
  void NoteGone(Port& p);
  void NoteBack(Port& p);
  // The port's line is in edgeSet_ while it is open and edge-triggered; true when it is.
  bool WatchByEdge(Port& p, int index);
  void StopWatchingByEdge(Port& p);
  // What edgeSet_ has heard of each port since the last poll, into `revents`.
  void TakeEdges(short (&revents)[2]);
  const Port& At(int com) const { return ports_[com == 2 ? 1 : 0]; }

  std::array<Port, 2> ports_;
  // The lines as a signal handler may give them back (set while a port holds a line).
  std::array<std::atomic<Line*>, 2> live_{};
  std::array<platform::InterruptHandler, 256> vectors_{};
  uint8_t picMask_ = kInitialPicMask;
  bool foregroundDisabled_ = false;  // the logic has disabled interrupts
  bool inHandler_ = false;           // the installed handler runs
  bool closesPending_ = false;       // a port's closePending is set
  LineMaker maker_;
  uint64_t waitStartNs_ = 0;     // when pause 1 of the current wait began
  uint64_t nextRingLookNs_ = 0;  // no look at the lines for an empty ring before this
  // The descriptors of the edge-triggered lines (Line::EdgeTriggered), one descriptor in the
  // loop's poll for all of them; -1 when it could not be made (they are polled as the others).
  int edgeSet_ = -1;
  int watched_[kMaxDescriptors] = {};  // the ports of the last Descriptors (-1: edgeSet_)
  std::string passed_;                 // what the echo removal passes of one read
};

// The program's one port io (created on first use, never destroyed).
UartEmulation& HostPortIo();
// Gives the serial lines back at program end; does nothing if the port io was never used.
void CloseHostPortIo();
// The same from a signal handler (async-signal-safe).
void CloseHostPortIoFromSignal();
// For the end of the program: one line for each port that failed to open, its last failure.
std::string PortFailureLines();

}  // namespace host
