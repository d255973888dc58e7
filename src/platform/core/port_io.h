// Port io: what the UART driver needs of the PC. 8-bit I/O ports (the UART's registers and the
// interrupt controller at 20h/21h), the interrupt flag, the interrupt vectors, the serial BIOS
// line set-up and the 1 ms pauses of a wait for a byte. The host emulates a UART over a line (a
// Linux tty); tests simulate an 8250 and an 8259 on the virtual clock. Both raise the receive
// interrupt only where the logic calls in here (a register access, the interrupt flag given back,
// a pause, a look at the ring), never between two of its instructions.
#pragma once

#include <cstdint>

namespace platform {

using InterruptHandler = void (*)();

// How a mode is about to use a port, said by the mode's port bracket before it opens the port:
// the host removes a 2-wire line's echo and switches RS485 direction only for the 485/422
// protocol, and warns when the reply time-out is shorter than the adapter's latency allows.
// Nothing on the screen or on the line depends on it.
struct LineUse {
  uint8_t portIndex = 0;        // 0 COM1, 1 COM2
  bool multidrop = false;       // the 485/422 protocol is on
  uint32_t replyTimeoutMs = 0;  // the poll time-out times the machine speed
};

class PortIoDevice {
 public:
  virtual ~PortIoDevice() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;
  virtual InterruptHandler GetVector(uint8_t number) = 0;
  virtual void SetVector(uint8_t number, InterruptHandler handler) = 0;
  // Serial BIOS line initialisation: port index 0 (COM1) or 1 (COM2), line parameter byte.
  virtual void SerialLineInit(uint8_t portIndex, uint8_t parameters) = 0;
  // Pause `pauseOfWait` (1, 2, ...) of one wait for a byte, which makes `pausesOfWait` pauses
  // when nothing arrives: pause 1 starts the wait, and pause n ends n ms after pause 1 began, so
  // that the pauses of a wait do not add up their overshoots. May end early when a byte arrives.
  // Knowing where the wait ends, a port io may sleep through all of its pauses at once and
  // return at once from those whose end has passed.
  virtual void Pause1ms(uint32_t pauseOfWait, uint32_t pausesOfWait) = 0;
  // The logic found the receive ring empty and is about to act on it: a receive interrupt that
  // is due may be taken now, so that a byte that came in meanwhile is in the ring for its next
  // look. Never waits.
  virtual void LookingAtEmptyRing() {}
  // The wait of an empty turn of a loop that handles bytes and keys as they come (terminal
  // mode): returns once a byte has come in on the line since the last wait for bytes, a key is
  // waiting at the key source, or the clock has advanced by `atMostMs` ms (kAwaitWithoutLimit:
  // no time limit).
  // It has no length of its own to keep: it only stands for the turns in which nothing happens.
  virtual void AwaitByteOrKey(uint32_t atMostMs) = 0;
  // The use of the next opening of a port (see LineUse); a device that has no use for it
  // ignores it.
  virtual void AnnounceLineUse(const LineUse& use) { static_cast<void>(use); }
};

constexpr uint32_t kAwaitWithoutLimit = UINT32_MAX;

void BindPortIo(PortIoDevice* device);
// The bound port io; a program that uses it before one is bound ends (inline: the driver reaches
// the port io several times for every byte it receives).
inline PortIoDevice& PortIo();

namespace detail {
extern PortIoDevice* boundPortIo;
[[noreturn]] void NoPortIo();
}  // namespace detail

inline PortIoDevice& PortIo() {
  if (detail::boundPortIo == nullptr) [[unlikely]]
    detail::NoPortIo();
  return *detail::boundPortIo;
}

}  // namespace platform
