// What an I/O port address means to the PC's serial hardware, decoded once for both of its
// emulations (the Linux tty and the test simulation): one of the 8259's two ports, or a register
// of COM1's or COM2's UART, chosen by its offset from the UART's base and, at offsets 0 and 1,
// by the divisor latch access bit of the UART's LCR.
#pragma once

#include <cstdint>

#include "platform/core/uart_registers.h"

namespace platform {

// The UART registers that an access reaches.
enum class UartRegister : uint8_t {
  Data,         // DLAB clear: the receiver buffer when read, the transmitter holding register
                // when written
  DivisorLow,   // divisor latch low byte (DLAB set)
  DivisorHigh,  // divisor latch high byte (DLAB set)
  Ier,
  Iir,  // read only here: the FIFO control register of later UARTs is not emulated
  Lcr,
  Mcr,
  Lsr,
  Msr,
  Scratch,
};

// An I/O port address as the serial hardware decodes it.
struct DecodedPort {
  enum class Target : uint8_t { None, PicCommand, PicMask, Uart };
  Target target = Target::None;
  int uart = 0;         // Target::Uart: 0 for COM1, 1 for COM2
  uint16_t offset = 0;  // Target::Uart: the register offset from the UART's base
};

// Inline: the emulations decode every In and Out, a few times for each received byte.
constexpr DecodedPort DecodePort(uint16_t port) {
  if (port == kPicCommandPort) return {DecodedPort::Target::PicCommand};
  if (port == kPicMaskPort) return {DecodedPort::Target::PicMask};
  constexpr uint16_t kUartRegisterCount = 8;
  if (port >= kCom1Base && port < kCom1Base + kUartRegisterCount) {
    return {DecodedPort::Target::Uart, 0, static_cast<uint16_t>(port - kCom1Base)};
  }
  if (port >= kCom2Base && port < kCom2Base + kUartRegisterCount) {
    return {DecodedPort::Target::Uart, 1, static_cast<uint16_t>(port - kCom2Base)};
  }
  return {};
}

// The register at `offset` while the UART's line control register holds `lcr`.
constexpr UartRegister RegisterAt(uint16_t offset, uint8_t lcr) {
  const bool dlab = lcr & kLcrDlab;
  switch (offset) {
    case kUartRbr:
      return dlab ? UartRegister::DivisorLow : UartRegister::Data;
    case kUartIer:
      return dlab ? UartRegister::DivisorHigh : UartRegister::Ier;
    case kUartIir:
      return UartRegister::Iir;
    case kUartLcr:
      return UartRegister::Lcr;
    case kUartMcr:
      return UartRegister::Mcr;
    case kUartLsr:
      return UartRegister::Lsr;
    case kUartMsr:
      return UartRegister::Msr;
    default:
      return UartRegister::Scratch;  // offset 7: DecodePort gives no offset past it
  }
}

// The divisor latch as both emulations read it back: 0Ch, 9600 baud. The line itself is set up
// by the serial BIOS line set-up, not by the divisor.
constexpr uint8_t kDivisorLow9600 = 0x0C;
constexpr uint8_t kDivisorHigh9600 = 0x00;
// The bits of IER and MCR that an 8250 keeps; the others read back as 0.
constexpr uint8_t kIerImplemented = 0x0F;
constexpr uint8_t kMcrImplemented = 0x1F;

}  // namespace platform
