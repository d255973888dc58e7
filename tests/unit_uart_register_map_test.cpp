// The decoding of port addresses that the tty emulation and the simulated UART share: the
// 8259's two ports, the eight registers of each UART and nothing beside them, and the divisor
// latch in place of the data register and IER while LCR bit 7 is set.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/core/uart_register_map.h"
#include "platform/core/uart_registers.h"

namespace {

using platform::DecodedPort;
using platform::DecodePort;
using platform::RegisterAt;
using platform::UartRegister;
using Target = DecodedPort::Target;

TEST(UartRegisterMapTest, PortAddressesNameThePicOrAUartRegister) {
  struct Case {
    uint16_t port;
    Target target;
    int uart;
    uint16_t offset;
  };
  const Case cases[] = {
      {0x20, Target::PicCommand, 0, 0}, {0x21, Target::PicMask, 0, 0}, {0x1F, Target::None, 0, 0},
      {0x22, Target::None, 0, 0},       {0x3F7, Target::None, 0, 0},   {0x3F8, Target::Uart, 0, 0},
      {0x3FD, Target::Uart, 0, 5},      {0x3FF, Target::Uart, 0, 7},   {0x400, Target::None, 0, 0},
      {0x2F7, Target::None, 0, 0},      {0x2F8, Target::Uart, 1, 0},   {0x2FA, Target::Uart, 1, 2},
      {0x2FF, Target::Uart, 1, 7},      {0x300, Target::None, 0, 0},   {0x0000, Target::None, 0, 0},
      {0xFFFF, Target::None, 0, 0},
  };
  for (const Case& c : cases) {
    const DecodedPort decoded = DecodePort(c.port);
    EXPECT_EQ(decoded.target, c.target) << std::hex << c.port;
    if (c.target != Target::Uart) continue;
    EXPECT_EQ(decoded.uart, c.uart) << std::hex << c.port;
    EXPECT_EQ(decoded.offset, c.offset) << std::hex << c.port;
  }
}

TEST(UartRegisterMapTest, TheDivisorLatchBitTakesOffsetsZeroAndOneOnly) {
  const UartRegister plain[8] = {UartRegister::Data, UartRegister::Ier,    UartRegister::Iir,
                                 UartRegister::Lcr,  UartRegister::Mcr,    UartRegister::Lsr,
                                 UartRegister::Msr,  UartRegister::Scratch};
  const uint8_t lineControl = 0x03;  // 8 data bits
  for (uint16_t offset = 0; offset < 8; ++offset) {
    EXPECT_EQ(RegisterAt(offset, lineControl), plain[offset]) << offset;
    const UartRegister latched = RegisterAt(offset, lineControl | kLcrDlab);
    if (offset == kUartRbr) {
      EXPECT_EQ(latched, UartRegister::DivisorLow);
    } else if (offset == kUartIer) {
      EXPECT_EQ(latched, UartRegister::DivisorHigh);
    } else {
      EXPECT_EQ(latched, plain[offset]) << offset;
    }
  }
}

}  // namespace
