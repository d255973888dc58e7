/*
 * Decodes a port access in two steps without keeping any state: DecodePort turns the address into
 * a target and an offset, and RegisterAt turns that offset into a register, given the LCR of the
 * same UART.
 */
#include "platform/core/uart_register_map.h"

#include "platform/core/uart_registers.h"

namespace platform {

namespace {

constexpr uint16_t kUartBases[2] = {kCom1Base, kCom2Base};
constexpr uint16_t kUartRegisterCount = 8;

}  // namespace

DecodedPort DecodePort(uint16_t port) {
  if (port == kPicCommandPort) return {DecodedPort::Target::PicCommand};
  if (port == kPicMaskPort) return {DecodedPort::Target::PicMask};
  for (int uart = 0; uart < 2; ++uart) {
    const uint16_t base = kUartBases[uart];
    // The end is exclusive: COM1 answers from 0x3F8 to 0x3FF.
    if (port >= base && port < base + kUartRegisterCount) {
      return {DecodedPort::Target::Uart, uart, static_cast<uint16_t>(port - base)};
    }
  }
  return {};
}

UartRegister RegisterAt(uint16_t offset, uint8_t lcr) {
  // Offset 1, for example, is DivisorHigh with LCR 0x83 and Ier with 0x03.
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

}  // namespace platform
