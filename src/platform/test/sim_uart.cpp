#include "platform/test/sim_uart.h"

#include <utility>

#include "platform/core/key_source.h"

namespace platform {

namespace {

using namespace sim8250;

// The interrupt being raised, so that the initial dummy handlers can acknowledge it.
SimUart* raising = nullptr;
// Shared by all simulators in the process and not reset between them, so a test should compare
// counts from before and after.
std::array<uint64_t, 256> strayCounts{};

// A handler receives no arguments, so each vector number gets its own instance to know which
// counter is its own. Called outside Raise, it finds no simulator to acknowledge and only counts.
template <size_t N>
void DummyHandler() {
  ++strayCounts[N];
  if (raising) raising->Out(kPicCommandPort, kPicEndOfInterrupt);
}

template <size_t... N>
constexpr std::array<InterruptHandler, 256> MakeDummies(std::index_sequence<N...>) {
  return {&DummyHandler<N>...};
}

constexpr std::array<InterruptHandler, 256> kDummies = MakeDummies(std::make_index_sequence<256>{});

std::string_view AsText(const std::vector<uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

SimUart::SimUart(VirtualClock& clock) : clock_(clock), vectors_(kDummies) {
  uarts_[0].base = kCom1Base;
  uarts_[0].irq = kCom1Irq;
  uarts_[1].base = kCom2Base;
  uarts_[1].irq = kCom2Irq;
}

InterruptHandler SimUart::InitialVector(uint8_t number) { return kDummies[number]; }

uint64_t SimUart::StrayInterrupts(uint8_t number) { return strayCounts[number]; }

const SimUart::Uart& SimUart::At(int com) const {
  // Here 0 means the active UART, and any resulting number other than 2 selects the first one.
  return uarts_[(com == 0 ? activeCom_ : com) == 2 ? 1 : 0];
}

SimUart::Uart& SimUart::AtMutable(int com) {
  return uarts_[(com == 0 ? activeCom_ : com) == 2 ? 1 : 0];
}

template <typename F>
void SimUart::ForEach(int com, F&& apply) {
  // Unlike in At, 0 means both UARTs here. The Pump afterwards delivers bytes that the change has
  // let through.
  for (int i = 0; i < 2; ++i) {
    if (com == 0 || com == i + 1) apply(uarts_[i]);
  }
  Pump();
}

uint8_t SimUart::In(uint16_t port) {
  ++portAccesses_;
  const DecodedPort decoded = DecodePort(port);
  if (decoded.target == DecodedPort::Target::PicMask) return picMask_;
  if (decoded.target == DecodedPort::Target::PicCommand) return inService_;
  if (decoded.target != DecodedPort::Target::Uart || !uarts_[decoded.uart].present) {
    return kIirAbsent;
  }
  Uart& uart = uarts_[decoded.uart];
  // The LCR takes part in the decoding because its top bit swaps the divisor latch in for the data
  // register and IER.
  const uint8_t value = ReadRegister(uart, RegisterAt(decoded.offset, uart.lcr));
  // Only after the value is taken: reading the data register frees RBR, and this may load the next
  // byte into it.
  Pump();
  return value;
}

void SimUart::Out(uint16_t port, uint8_t value) {
  ++portAccesses_;
  const DecodedPort decoded = DecodePort(port);
  if (decoded.target == DecodedPort::Target::PicMask) {
    picMask_ = value;
  } else if (decoded.target == DecodedPort::Target::PicCommand) {
    if (value == kPicEndOfInterrupt) EndOfInterrupt();
  } else if (decoded.target == DecodedPort::Target::Uart && uarts_[decoded.uart].present) {
    Uart& uart = uarts_[decoded.uart];
    WriteRegister(uart, RegisterAt(decoded.offset, uart.lcr), value);
  }
  Pump();
}

void SimUart::EndOfInterrupt() {
  ++eoiCount_;
  // One command ends one interrupt, the lowest IRQ number in service. With 0x18 in service, IRQ 3
  // is cleared and 0x10 remains. With nothing in service, only the count changes.
  for (int irq = 0; irq < 8; ++irq) {
    if ((inService_ >> irq) & 1) {
      inService_ = static_cast<uint8_t>(inService_ & ~(1u << irq));
      return;
    }
  }
}

uint8_t SimUart::ReadRegister(Uart& uart, UartRegister reg) {
  switch (reg) {
    case UartRegister::Data:
      uart.dataReady = false;
      return uart.rbr;
    case UartRegister::DivisorLow:
      return kDivisorLow9600;
    case UartRegister::DivisorHigh:
      return kDivisorHigh9600;
    case UartRegister::Ier:
      return uart.ier;
    case UartRegister::Iir:
      ++uart.iirReads;
      return static_cast<uint8_t>(
          (uart.fifo ? kIirFifoBits : 0) |
          ((uart.ier & kIerRxData) && uart.dataReady ? kIirRxData : kIirNoInterrupt));
    case UartRegister::Lcr:
      return uart.lcr;
    case UartRegister::Mcr:
      return uart.mcr;
    case UartRegister::Lsr: {
      ++uart.lsrReads;
      uint8_t lsr = 0;
      if (uart.dataReady) lsr |= kLsrDataReady;
      if (uart.overrun) lsr |= kLsrOverrun;
      if (uart.thrEmpty) lsr |= kLsrThrEmpty | kLsrTxEmpty;
      // Reading LSR clears the overrun, so each one is reported once.
      uart.overrun = false;
      return lsr;
    }
    case UartRegister::Msr:
      ++uart.msrReads;
      return uart.cts ? kMsrCts : 0;
    case UartRegister::Scratch:
      return uart.scratch;
  }
  return 0xFF;  // not reached: every register is read above
}

void SimUart::WriteRegister(Uart& uart, UartRegister reg, uint8_t value) {
  switch (reg) {
    case UartRegister::Data:
      sent_.push_back(SentByte{clock_.NowMs(), value, uart.base == kCom2Base ? 2 : 1});
      // The responder runs within the write, after the byte is recorded. Bytes it passes to Arrive
      // can be delivered before the write returns.
      if (responder_) responder_(value, clock_.NowMs());
      return;
    case UartRegister::Ier:
      WriteIer(uart, static_cast<uint8_t>(value & kIerImplemented));
      return;
    case UartRegister::Lcr:
      uart.lcr = value;
      return;
    case UartRegister::Mcr:
      uart.mcr = static_cast<uint8_t>(value & kMcrImplemented);
      return;
    case UartRegister::Scratch:
      uart.scratch = value;
      return;
    default:
      return;  // the divisor latch (the line set-up is SerialLineInit's), IIR, LSR and MSR
  }
}

void SimUart::WriteIer(Uart& uart, uint8_t value) {
  const bool wasOn = uart.ier & kIerRxData;
  const bool isOn = value & kIerRxData;
  uart.ier = value;
  // Only a change of the receive bit counts as an open or close; writing the same value again
  // counts nothing. The last UART opened stays the active one even after it is closed.
  if (!wasOn && isOn) {
    ++uart.opens;
    activeCom_ = uart.base == kCom2Base ? 2 : 1;
  }
  if (wasOn && !isOn) ++uart.closes;
}

bool SimUart::ReceiveArmed(const Uart& uart) const {
  return (uart.ier & kIerRxData) && (uart.mcr & kMcrOut2);
}

bool SimUart::CanRaise(const Uart& uart) const {
  if (!interruptFlag_ || !ReceiveArmed(uart) || !uart.dataReady) return false;
  if ((picMask_ >> uart.irq) & 1) return false;
  // Nothing of the same or a higher priority (a lower IRQ number) in service.
  return (inService_ & ((2u << uart.irq) - 1)) == 0;
}

// Moves arrived bytes into RBR and raises the handler for each one while everything allows it.
// A UART not set up to interrupt takes every byte at once, keeping only the last (overrun).
void SimUart::Pump() {
  if (pumping_) return;
  pumping_ = true;
  // Reset by a destructor, so that an exception thrown out of a handler does not leave Pump shut
  // for good.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{pumping_};
  for (;;) {
    for (Uart& uart : uarts_) {
      // An armed UART takes a byte only when RBR is free. One that is not armed and is sent "abc"
      // ends with c in RBR, the overrun set and an empty line.
      while (!uart.line.empty() && (!uart.dataReady || !ReceiveArmed(uart))) {
        if (uart.dataReady) uart.overrun = true;
        uart.rbr = uart.line.front();
        uart.line.pop_front();
        uart.dataReady = true;
      }
    }
    // COM2's IRQ 3 goes before COM1's IRQ 4, as the 8259 ranks them.
    Uart* next = nullptr;
    for (Uart& uart : uarts_) {
      if (CanRaise(uart) && (!next || uart.irq < next->irq)) next = &uart;
    }
    if (!next) return;
    Raise(*next);
  }
}

void SimUart::Raise(Uart& uart) {
  ++interruptsRaised_;
  inService_ = static_cast<uint8_t>(inService_ | (1u << uart.irq));
  const bool unreadBefore = uart.dataReady;
  interruptFlag_ = false;  // the processor clears IF on entry
  // The previous value is put back afterwards, so that a handler which drives another simulator
  // does not lose the outer one.
  SimUart* outer = raising;
  raising = this;
  // IRQs 0 to 7 sit at vectors 8 to 15: IRQ 3 calls vector 11 and IRQ 4 vector 12.
  vectors_[8 + uart.irq]();
  raising = outer;
  interruptFlag_ = true;  // and the return from interrupt sets it again
  // A handler that left the byte unread would be raised again and again: the edge-triggered
  // controller sees no new edge, so the byte stays in RBR and the line waits.
  if (unreadBefore && uart.dataReady && ((inService_ >> uart.irq) & 1) == 0) {
    uart.overrun = true;
    // Without this, Pump would choose the same UART again for the same byte. The next byte on the
    // line, if there is one, can now move into RBR.
    uart.dataReady = false;
  }
}

void SimUart::DisableInterrupts() {
  ++disableCount_;
  interruptFlag_ = false;
}

void SimUart::EnableInterrupts() {
  interruptFlag_ = true;
  // Delivers what arrived while the flag was clear. Called from inside a handler, it leaves that
  // to the outer Pump.
  Pump();
}

InterruptHandler SimUart::GetVector(uint8_t number) { return vectors_[number]; }

void SimUart::SetVector(uint8_t number, InterruptHandler handler) { vectors_[number] = handler; }

void SimUart::SerialLineInit(uint8_t portIndex, uint8_t parameters) {
  // Recorded only; the simulated registers, LCR included, stay as they were.
  lineInits_.push_back(LineInit{portIndex, parameters});
}

void SimUart::Pause1ms(uint32_t /*pauseOfWait*/, uint32_t /*pausesOfWait*/) {
  ++pauses_;
  clock_.PauseMs(1);
}

void SimUart::AwaitByteOrKey(uint32_t atMostMs) {
  ++awaits_;
  const uint64_t raised = interruptsRaised_;
  const uint64_t end = atMostMs == kAwaitWithoutLimit ? UINT64_MAX : clock_.NowMs() + atMostMs;
  // The wait ends on a raised interrupt, not on an arrival: a byte that is masked or not armed for
  // does not end it.
  while (interruptsRaised_ == raised && clock_.NowMs() < end) {
    const uint64_t before = clock_.NowMs();
    if (KeySourceKeyWaiting()) return;  // may itself advance the clock (SetIdleAdvanceMs)
    // Steps 1 ms only if the look for a key left the clock alone, so that each turn makes progress
    // and scheduled arrivals come due.
    if (clock_.NowMs() == before) clock_.AdvanceTo(before + 1);
  }
}

void SimUart::Enqueue(int com, std::string_view bytes) {
  Uart& uart = AtMutable(com);
  for (char c : bytes) uart.line.push_back(static_cast<uint8_t>(c));
  Pump();
}

void SimUart::Arrive(std::string_view bytes) { Enqueue(0, bytes); }

void SimUart::Arrive(std::string_view bytes, uint64_t atMs) { ArriveAt(0, bytes, atMs); }

void SimUart::Arrive(const std::vector<uint8_t>& bytes) { Enqueue(0, AsText(bytes)); }

void SimUart::Arrive(const std::vector<uint8_t>& bytes, uint64_t atMs) {
  ArriveAt(0, AsText(bytes), atMs);
}

void SimUart::ArriveAt(int com, std::string_view bytes, uint64_t atMs) {
  // The UART is chosen when the bytes arrive, so "the active UART" is the one open then.
  clock_.Schedule(atMs, [this, com, text = std::string(bytes)] { Enqueue(com, text); });
}

std::string SimUart::SentBytesSince(size_t index) const {
  std::string text;
  for (size_t i = index; i < sent_.size(); ++i) text.push_back(static_cast<char>(sent_[i].byte));
  return text;
}

// Counts bytes still on the line; one already in RBR is not included.
size_t SimUart::PendingArrivals(int com) const { return At(com).line.size(); }

void SimUart::SetCts(bool high, int com) {
  ForEach(com, [high](Uart& uart) { uart.cts = high; });
}

void SimUart::SetThrEmpty(bool empty, int com) {
  ForEach(com, [empty](Uart& uart) { uart.thrEmpty = empty; });
}

void SimUart::SetPresent(bool present, int com) {
  ForEach(com, [present](Uart& uart) { uart.present = present; });
}

void SimUart::SetFifoEnabled(bool on, int com) {
  ForEach(com, [on](Uart& uart) { uart.fifo = on; });
}

void SimUart::SetLcr(uint8_t value, int com) {
  ForEach(com, [value](Uart& uart) { uart.lcr = value; });
}

bool SimUart::IsOpen(int com) const {
  const Uart& uart = At(com);
  // Stricter than ReceiveArmed: a UART with further interrupts enabled in IER does not read as
  // open.
  return uart.ier == kIerRxData && (uart.mcr & kMcrOut2);
}

int SimUart::OpenCount(int com) const {
  // Here 0 adds up both UARTs instead of picking the active one.
  if (com != 0) return At(com).opens;
  return uarts_[0].opens + uarts_[1].opens;
}

int SimUart::CloseCount(int com) const {
  if (com != 0) return At(com).closes;
  return uarts_[0].closes + uarts_[1].closes;
}

}  // namespace platform
