// The interrupt-driven UART driver: the port opened with the chosen line settings, bytes
// received under interrupt into the receive ring, taken out with or without a time-out, and sent
// with the DTR/RTS/CTS handshake.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/line_parameters.h"
#include "platform/core/port_io.h"
#include "platform/core/uart_registers.h"

constexpr int kRxRingSlots = 4097;                  // 4096 usable, one slot always free
constexpr int16_t kRxLastIndex = kRxRingSlots - 1;  // the index after which the ring wraps to 0

constexpr uint8_t kIrqVectorBase = 8;  // vector of IRQ 0; IRQ n is at 8 + n
constexpr uint8_t kCom1Vector = 0x0C;  // interrupt vector of IRQ 4
constexpr uint8_t kCom2Vector = 0x0B;  // interrupt vector of IRQ 3

// Register values of the driver's own.
constexpr uint8_t kIirMustBeClear = 0xF8;  // IIR bits 3-7: set on an absent port or with FIFOs on
constexpr uint8_t kIerOff = 0x00;          // IER: no interrupts
constexpr uint8_t kLcrDlabOff = 0x7F;      // LCR mask clearing bit 7, the divisor latch access
constexpr uint8_t kMcrSending = kMcrDtr | kMcrRts | kMcrOut2;  // 0Bh, DTR, RTS and OUT2 on
constexpr uint8_t kMcrOff = 0x00;                              // MCR: every line dropped

// Bounds of the two handshake waits of SendByte, in register reads.
constexpr int kCtsWaitReads = 32767;  // MSR reads waiting for CTS
constexpr int kThrWaitReads = 32767;  // LSR reads waiting for THR empty

// The driver's baud table (BaudTable, platform/core/line_parameters.h): eight (baud rate, code)
// pairs, the code being bits 7-5 of the line parameter byte.

// The receive interrupt runs on the console's one thread, where the port io lets it in (see
// platform/core/port_io.h), so the ring's fields are plain.
struct TUartPort {
  uint8_t rxBuffer[kRxRingSlots];
  bool portOpen;
  int16_t portNumber;
  uint16_t portBase;
  int16_t portIrq;
  bool rxOverflow;
  int16_t rxCount;
  int16_t rxHighWater;
  int16_t rxHead;
  int16_t rxTail;
};

extern TUartPort UartPort;
extern platform::InterruptHandler savedVector0B;
extern platform::InterruptHandler savedVector0C;
// The driver's state as at program start: port closed, ring empty, no vectors saved.
void ResetUartState();

void SaveComVectors();
void RestoreComVectors();
void ResetRxRing();
// port: 2 selects COM2, anything else COM1. parity: 'E'/'e' even, 'O'/'o' odd, else none.
// The line parameter byte that OpenPort hands to the line set-up (baud clamped, table lookup).
uint8_t LineParameters(uint16_t baud, char parity, int16_t dataBits, int16_t stopBits);
bool OpenPort(int16_t port, uint16_t baud, char parity, int16_t dataBits, int16_t stopBits);
void ClosePort();
void ReceiveInterrupt();
// A byte is waiting in the ring. A look that finds it empty first lets a receive interrupt that
// is due in (PortIoDevice::LookingAtEmptyRing).
bool ByteWaiting();
bool TakeByte(uint8_t& byte);
// Looks at the ring `timeout` times with a 1 ms pause between two looks (pause k of the wait
// ends k ms after the wait began, so a wait of T lasts T - 1 ms when nothing comes). `byte` is
// written only when one arrived; timedOut is 0 then, 1 when the time ran out.
void WaitByte(int32_t timeout, uint8_t& byte, int16_t& timedOut);
void SendByte(uint8_t byte);
void SendText(std::string_view text);
