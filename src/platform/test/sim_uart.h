// A simulated PC serial card for tests: two 8250 UARTs (COM1 at 3F8h on IRQ 4, COM2 at 2F8h on
// IRQ 3), the 8259 interrupt controller at ports 20h/21h, the interrupt flag, the 256 interrupt
// vectors and the serial BIOS line set-up, all on a virtual clock.
//
// A scripted peer sits at the far end of the line: every byte written to a THR is recorded with
// its virtual time, bytes can be made to arrive now or at chosen virtual times, and a responder
// can answer each byte sent. An arriving byte raises the installed handler only while the UART's
// IER bit 0, MCR OUT2, the unmasked IRQ and the interrupt flag allow it, and not again before the
// end of interrupt; until then it waits on the line, in order.
//
// Arguments named `com` are 1 or 2. Where a reader takes `com = 0` it means the active UART, the
// one opened last (COM1 until one is opened); setters with `com = 0` apply to both UARTs.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/port_io.h"
#include "platform/core/uart_register_map.h"
#include "platform/core/uart_registers.h"
#include "platform/test/virtual_clock.h"

namespace platform {

// Register values the simulated 8250 gives beyond the hardware's register map.
namespace sim8250 {
constexpr uint8_t kIirRxData = 0x04;    // IIR: received data available
constexpr uint8_t kIirFifoBits = 0xC0;  // IIR: FIFOs switched on
}  // namespace sim8250

class SimUart : public PortIoDevice {
 public:
  struct SentByte {
    uint64_t timeMs;
    uint8_t byte;
    int com = 1;
    bool operator==(const SentByte&) const = default;
  };
  struct LineInit {
    uint8_t portIndex;
    uint8_t parameters;
    bool operator==(const LineInit&) const = default;
  };
  // Sees every byte written to a THR (after it was recorded), at its virtual time.
  using Responder = std::function<void(uint8_t byte, uint64_t timeMs)>;

  explicit SimUart(VirtualClock& clock);

  // PortIoDevice.
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  InterruptHandler GetVector(uint8_t number) override;
  void SetVector(uint8_t number, InterruptHandler handler) override;
  void SerialLineInit(uint8_t portIndex, uint8_t parameters) override;
  // Advances the virtual clock by 1 ms, each pause of a wait on its own. A look at the empty
  // ring needs nothing: an arriving byte raises its interrupt as soon as everything allows it.
  void Pause1ms(uint32_t pauseOfWait, uint32_t pausesOfWait) override;
  // Advances the virtual clock a millisecond at a time until a receive interrupt was raised,
  // the bound key source has a key waiting, or atMostMs have passed.
  void AwaitByteOrKey(uint32_t atMostMs) override;
  void AnnounceLineUse(const LineUse& use) override { announced_.push_back(use); }

  // The peer. Bytes arrive at the active UART (or at `com`), at once or at virtual time atMs.
  void Arrive(std::string_view bytes);
  void Arrive(std::string_view bytes, uint64_t atMs);
  void Arrive(const std::vector<uint8_t>& bytes);
  void Arrive(const std::vector<uint8_t>& bytes, uint64_t atMs);
  void ArriveAt(int com, std::string_view bytes, uint64_t atMs);
  void SetResponder(Responder responder) { responder_ = std::move(responder); }
  const std::vector<SentByte>& SentBytes() const { return sent_; }
  // The bytes sent from index `index` of SentBytes() on, as a string.
  std::string SentBytesSince(size_t index) const;
  std::string SentText() const { return SentBytesSince(0); }
  void ClearSent() { sent_.clear(); }
  // Bytes still waiting on the line for the UART to take them.
  size_t PendingArrivals(int com = 0) const;

  // Line and card conditions.
  void SetCts(bool high, int com = 0);
  void SetThrEmpty(bool empty, int com = 0);  // false: the transmitter never empties
  void SetPresent(bool present, int com = 0);
  void SetFifoEnabled(bool on, int com = 0);  // IIR then reports C0h in its high bits
  void SetLcr(uint8_t value, int com = 0);    // e.g. DLAB left set by someone else

  // Register values as the UART holds them (reading them here has no side effects).
  uint8_t Ier(int com = 0) const { return At(com).ier; }
  uint8_t Lcr(int com = 0) const { return At(com).lcr; }
  uint8_t Mcr(int com = 0) const { return At(com).mcr; }
  uint8_t Rbr(int com = 0) const { return At(com).rbr; }
  bool DataReady(int com = 0) const { return At(com).dataReady; }
  bool Overrun(int com = 0) const { return At(com).overrun; }
  uint8_t PicMask() const { return picMask_; }
  bool IrqMasked(int irq) const { return (picMask_ >> irq) & 1; }
  bool InService(int irq) const { return (inService_ >> irq) & 1; }
  bool InterruptsEnabled() const { return interruptFlag_; }
  // IER receive interrupt on and OUT2 set.
  bool IsOpen(int com = 0) const;
  int ActiveCom() const { return activeCom_; }

  // Counters.
  int OpenCount(int com = 0) const;   // IER bit 0 turned on; com 0: both UARTs
  int CloseCount(int com = 0) const;  // IER bit 0 turned off; com 0: both UARTs
  uint64_t MsrReads(int com = 0) const { return At(com).msrReads; }
  uint64_t LsrReads(int com = 0) const { return At(com).lsrReads; }
  uint64_t IirReads(int com = 0) const { return At(com).iirReads; }
  uint64_t PortAccesses() const { return portAccesses_; }  // every In and Out
  uint64_t EoiCount() const { return eoiCount_; }
  uint64_t InterruptsRaised() const { return interruptsRaised_; }
  uint64_t Pause1msCount() const { return pauses_; }
  uint64_t AwaitCount() const { return awaits_; }
  uint64_t DisableCount() const { return disableCount_; }
  const std::vector<LineInit>& LineInits() const { return lineInits_; }
  // What the mode's port bracket said of each opening.
  const std::vector<LineUse>& AnnouncedUses() const { return announced_; }

  // The handler each vector held when the simulation started: a distinct dummy per vector.
  static InterruptHandler InitialVector(uint8_t number);
  // Interrupts taken by an initial dummy handler (which acknowledges them like a BIOS would).
  static uint64_t StrayInterrupts(uint8_t number);

 private:
  struct Uart {
    uint16_t base;
    int irq;
    bool present = true;
    bool fifo = false;
    bool cts = true;
    bool thrEmpty = true;
    uint8_t ier = 0;
    uint8_t lcr = kLcrInitial;
    uint8_t mcr = 0;
    uint8_t rbr = 0;
    uint8_t scratch = 0;
    bool dataReady = false;
    bool overrun = false;
    std::deque<uint8_t> line;  // arrived, not yet in RBR
    int opens = 0;
    int closes = 0;
    uint64_t msrReads = 0;
    uint64_t lsrReads = 0;
    uint64_t iirReads = 0;
  };

  const Uart& At(int com) const;
  Uart& AtMutable(int com);
  template <typename F>
  void ForEach(int com, F&& apply);
  bool ReceiveArmed(const Uart& uart) const;
  bool CanRaise(const Uart& uart) const;
  void Pump();
  void Raise(Uart& uart);
  uint8_t ReadRegister(Uart& uart, UartRegister reg);
  void WriteRegister(Uart& uart, UartRegister reg, uint8_t value);
  void EndOfInterrupt();
  void WriteIer(Uart& uart, uint8_t value);
  void Enqueue(int com, std::string_view bytes);

  VirtualClock& clock_;
  std::array<Uart, 2> uarts_;
  std::array<InterruptHandler, 256> vectors_;
  uint8_t picMask_ = kInitialPicMask;
  uint8_t inService_ = 0;
  bool interruptFlag_ = true;
  bool pumping_ = false;
  int activeCom_ = 1;
  std::vector<SentByte> sent_;
  Responder responder_;
  std::vector<LineInit> lineInits_;
  std::vector<LineUse> announced_;
  uint64_t portAccesses_ = 0;
  uint64_t eoiCount_ = 0;
  uint64_t interruptsRaised_ = 0;
  uint64_t pauses_ = 0;
  uint64_t awaits_ = 0;
  uint64_t disableCount_ = 0;
};

}  // namespace platform
