// The port io of the Linux host: two 8250 UARTs and the 8259 emulated over tty devices.
//
// COM1 and COM2 are the devices named by $QUILLMAR_COM1 and $QUILLMAR_COM2 (by default
// /dev/ttyS0 and /dev/ttyS1). The registers keep the meanings the driver relies on:
//  - IIR, the presence test: the device is opened, must be a tty, not the system console, not the
//    console's own terminal, not /dev/ptmx, and is taken for exclusive use (flock and TIOCEXCL).
//    Any failure reads FFh, an absent port, and its cause is kept (port_failure.h). The device's
//    own modes are kept as they were found.
//  - the serial BIOS line set-up: raw termios with the baud rate, parity, data and stop bits of
//    the line parameter byte, no flow control of the tty's own, low latency where offered.
//  - IER bit 0 on: a receive thread waits on the device and raises the installed handler
//    (vector 8 + IRQ) once per byte while IER, OUT2 and the interrupt mask allow it; RBR reads
//    that byte. "Interrupts disabled" in the foreground keeps the handler out. The thread
//    blocks the process's signals, so that they reach the main thread.
//  - MSR CTS: the device's CTS line, high on a device without modem lines (a pseudo-terminal).
//    MCR DTR/RTS: set on the device where it has them. LSR THR empty: the device takes a byte
//    now. THR: one byte written, dropped when the device cannot take it.
//  - IER bit 0 off (closing): the thread stopped, the device's own modes put back, the exclusive
//    use ended, the device closed.
// A device that goes away (hang-up, I/O error, end of file) ends the receive thread; CTS and
// THR empty then read low, so bytes sent are dropped; the next presence test opens it afresh.
//
// This class holds the register meanings and the interrupt flag; behind it, one concern each:
// tty_device (the path, the checks and the exclusive use of the device), tty_line_setup (the
// line settings of the parameter byte) and tty_receiver (the receive thread and its hand-over).
#pragma once

#include <termios.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/port_io.h"
#include "platform/core/uart_register_map.h"
#include "platform/core/uart_registers.h"
#include "platform/host/adapter_line.h"
#include "platform/host/byte_arrivals.h"
#include "platform/host/host_wait.h"
#include "platform/host/interrupt_flag.h"
#include "platform/host/port_failure.h"
#include "platform/host/tty_device.h"
#include "platform/host/tty_receiver.h"

namespace host {

class TtyPortIo : public platform::PortIoDevice, public DeviceWatch {
 public:
  TtyPortIo();
  ~TtyPortIo() override;
  TtyPortIo(const TtyPortIo&) = delete;
  TtyPortIo& operator=(const TtyPortIo&) = delete;

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  platform::InterruptHandler GetVector(uint8_t number) override;
  void SetVector(uint8_t number, platform::InterruptHandler handler) override;
  void SerialLineInit(uint8_t portIndex, uint8_t parameters) override;
  // Presents the screen when a presentation is due, then waits (host_wait.h) until
  // `pauseOfWait` ms after pause 1 of this wait began; ends early when bytes arrive.
  void Pause1ms(uint32_t pauseOfWait) override;
  // One poll on the signal pipe, the terminal and the open devices, up to `atMostMs` or an
  // undecided Esc's decision; with the ports closed, the same without devices. The first one
  // takes the open devices over from their receive threads (they sleep from then on until the
  // device is closed): every wait of the foreground reads them itself, so a byte arriving while
  // the foreground sleeps wakes one thread. Between waits the bytes wait in the device.
  void AwaitByteOrKey(uint32_t atMostMs) override;

  // DeviceWatch: the devices taken over, read during the waits.
  int WatchedDevices(int (&fds)[kMaxDevices]) override;
  bool DeviceReadable(int index, short events) override;
  void AnnounceLineUse(const platform::LineUse& use) override;

  // How the ports meet their adapters (the echo removal, the RS485 calls, the sysfs root).
  void UseAdapterSetup(const AdapterSetup& setup);

  // Stops the receive threads and gives every device back.
  void CloseAll();
  // For a signal handler: only async-signal-safe calls, ends exclusive use and closes the
  // devices without waiting for the receive threads (the process is about to end).
  void CloseAllFromSignal();

  // State, for tests and diagnostics.
  bool DeviceOpen(int com) const;
  bool ReceiverRunning(int com) const;
  bool Vanished(int com) const;
  uint64_t BytesReceived(int com) const;  // bytes read from the device since it was opened
  std::optional<termios> LineSettings(int com) const;  // as read back after the line set-up
  const AdapterLine& Adapter(int com) const { return At(com).adapter; }
  // The cause of the last opening of COMn that failed (none: it never failed).
  PortFailure LastFailure(int com) const;
  // One line for each port that failed, its last failure (port_failure.h), each with its
  // newline; "" when none failed.
  std::string FailureLines() const;

 private:
  struct Port {
    uint16_t base = 0;
    int irq = 0;
    int com = 0;
    std::atomic<int> fd{-1};
    std::atomic<uint8_t> ier{0};
    std::atomic<uint8_t> mcr{0};
    std::atomic<uint8_t> lcr{kLcrInitial};
    std::atomic<uint8_t> rbr{0};
    std::atomic<uint8_t> scratch{0};
    TtyReceiver receiver;
    // Foreground only.
    bool noModemLines = false;
    uint8_t linesOnDevice = 0;  // DTR/RTS as last set on the device
    bool closePending = false;
    std::optional<termios> line;
    FoundModes found;     // the device's modes as it was opened, put back when it is closed
    std::string path;     // as the environment named it when the device was opened
    bool tapped = false;  // its opening was reported to the line's tap
    AdapterLine adapter;
    uint32_t returnsSeen = 0;  // the adapter's returns the lines were set up again for
    PortFailure failure;       // of the last opening that failed, under failuresMutex_
    std::string failedPath;    // the path that opening looked at
  };

  uint8_t ReadRegister(Port& p, platform::UartRegister reg);
  void WriteRegister(Port& p, platform::UartRegister reg, uint8_t value);
  bool Present(Port& p);
  uint8_t ModemStatus(Port& p);
  uint8_t LineStatus(Port& p);
  void Transmit(Port& p, uint8_t value);
  void SetModemLines(Port& p, uint8_t mcr);
  void WriteIer(Port& p, uint8_t value);
  void StartReceiver(Port& p);
  void CloseDevice(Port& p);
  void FinishPendingCloses();
  void Receive(Port& p, const uint8_t* bytes, size_t count);
  void ReportOpening(Port& p, uint8_t parameters);
  void ReportFailure(Port& p, const std::string& path, PortFailure failure);
  bool Gate(const Port& p) const;
  // The device is there and not gone; after a return, its lines are set again first.
  bool Usable(Port& p);
  const Port& At(int com) const { return ports_[com == 2 ? 1 : 0]; }

  std::array<Port, 2> ports_;
  std::array<std::atomic<platform::InterruptHandler>, 256> vectors_;
  std::atomic<uint8_t> picMask_;
  // The interrupt flag: held by the foreground while interrupts are disabled, and by the receive
  // thread while it runs the handler.
  InterruptFlag interruptFlag_;
  bool foregroundDisabled_ = false;  // foreground only
  ByteArrivals arrivals_;
  uint64_t waitStartNs_ = 0;  // foreground only: when pause 1 of the current wait began
  std::array<Port*, kMaxDevices> watched_{};  // foreground only: the last WatchedDevices
  mutable std::mutex failuresMutex_;
};

// The program's one tty port io (created on first use, never destroyed).
TtyPortIo& HostTtyPortIo();
// Gives the serial devices back at program end; does nothing if the port io was never used.
void CloseTtyPortIo();
// The same from a signal handler (async-signal-safe).
void CloseTtyPortIoFromSignal();
// For the end of the program: one line for each port that failed to open, its last failure.
std::string PortFailureLines();

}  // namespace host
