// The interrupt-driven UART driver: the port opened with the chosen line settings, bytes
// received under interrupt into the receive ring, taken out with or without a time-out, and sent
// with the DTR/RTS/CTS handshake.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/core/port_io.h"

constexpr int kRxRingSlots = 4097;                  // 4096 usable, one slot always free
constexpr int16_t kRxLastIndex = kRxRingSlots - 1;  // the index after which the ring wraps to 0

// The two ports: UART register block and interrupt request line.
constexpr uint16_t kCom1Base = 0x3F8;  // COM1 UART registers
constexpr uint16_t kCom2Base = 0x2F8;  // COM2 UART registers
constexpr int16_t kCom1Irq = 4;        // COM1 interrupt request line (vector 0Ch)
constexpr int16_t kCom2Irq = 3;        // COM2 interrupt request line (vector 0Bh)
constexpr uint8_t kIrqVectorBase = 8;  // vector of IRQ 0; IRQ n is at 8 + n
constexpr uint8_t kCom1Vector = 0x0C;  // interrupt vector of IRQ 4
constexpr uint8_t kCom2Vector = 0x0B;  // interrupt vector of IRQ 3

// UART register offsets from portBase (divisor latch access bit clear).
constexpr uint16_t kUartRbr = 0;  // receiver buffer (read)
constexpr uint16_t kUartThr = 0;  // transmitter holding register (write)
constexpr uint16_t kUartIer = 1;  // interrupt enable
constexpr uint16_t kUartIir = 2;  // interrupt identification, the presence test
constexpr uint16_t kUartLcr = 3;  // line control
constexpr uint16_t kUartMcr = 4;  // modem control
constexpr uint16_t kUartLsr = 5;  // line status
constexpr uint16_t kUartMsr = 6;  // modem status

// UART register bits and values.
constexpr uint8_t kIirMustBeClear = 0xF8;  // IIR bits 3-7: set on an absent port or with FIFOs on
constexpr uint8_t kIerRxData = 0x01;       // IER: received-data interrupt only
constexpr uint8_t kIerOff = 0x00;          // IER: no interrupts
constexpr uint8_t kLcrDlabOff = 0x7F;      // LCR mask clearing bit 7, the divisor latch access
constexpr uint8_t kMcrDtr = 0x01;          // MCR: data terminal ready
constexpr uint8_t kMcrRts = 0x02;          // MCR: request to send
constexpr uint8_t kMcrOut2 = 0x08;         // MCR: OUT2, gates the UART's interrupt to the 8259
constexpr uint8_t kMcrSending = kMcrDtr | kMcrRts | kMcrOut2;  // 0Bh, DTR, RTS and OUT2 on
constexpr uint8_t kMcrOff = 0x00;                              // MCR: every line dropped
constexpr uint8_t kLsrThrEmpty = 0x20;  // LSR: transmitter holding register empty
constexpr uint8_t kMsrCts = 0x10;       // MSR: clear to send

// 8259 interrupt controller.
constexpr uint16_t kPicCommandPort = 0x20;    // command port, takes the end of interrupt
constexpr uint16_t kPicMaskPort = 0x21;       // interrupt mask, bit n set masks IRQ n
constexpr uint8_t kPicEndOfInterrupt = 0x20;  // non-specific end of interrupt

// Bounds of the two handshake waits of SendByte, in register reads.
constexpr int kCtsWaitReads = 32767;  // MSR reads waiting for CTS
constexpr int kThrWaitReads = 32767;  // LSR reads waiting for THR empty

// The line parameter byte of the serial BIOS line set-up.
constexpr uint8_t kLineEvenParity = 0x18;   // bits 4-3 = 11
constexpr uint8_t kLineOddParity = 0x08;    // bits 4-3 = 01
constexpr uint8_t kLineTwoStopBits = 0x04;  // bit 2
constexpr uint8_t kLineBaud9600 = 0xE0;     // bits 7-5 = 111

struct BaudCode {
  uint16_t baud;
  uint8_t code;  // bits 7-5 of the line parameter byte
};
constexpr int kBaudTableSize = 8;
extern const BaudCode BaudTable[kBaudTableSize];

// The ring's shared fields are atomic: on the host the receive interrupt runs on a thread of its
// own, and the emptiness tests read rxHead outside any critical section. rxHead is published by
// the handler (release) after the byte is stored; rxTail by the foreground after the byte is
// read, so that the handler never overwrites a byte still being taken.
struct TUartPort {
  uint8_t rxBuffer[kRxRingSlots];
  bool portOpen;
  int16_t portNumber;
  uint16_t portBase;
  int16_t portIrq;
  std::atomic<bool> rxOverflow;
  std::atomic<int16_t> rxCount;
  std::atomic<int16_t> rxHighWater;
  std::atomic<int16_t> rxHead;
  std::atomic<int16_t> rxTail;
};

extern TUartPort UartPort;
extern platform::InterruptHandler savedVector0B;
extern platform::InterruptHandler savedVector0C;

void SaveComVectors();
void RestoreComVectors();
void ResetRxRing();
// port: 2 selects COM2, anything else COM1. parity: 'E'/'e' even, 'O'/'o' odd, else none.
// The line parameter byte that OpenPort hands to the line set-up (baud clamped, table lookup).
uint8_t LineParameters(uint16_t baud, char parity, int16_t dataBits, int16_t stopBits);
bool OpenPort(int16_t port, uint16_t baud, char parity, int16_t dataBits, int16_t stopBits);
void ClosePort();
void ReceiveInterrupt();
bool TakeByte(uint8_t& byte);
// Looks at the ring `timeout` times with a 1 ms pause between two looks. `byte` is written only
// when one arrived; timedOut is 0 then, 1 when the time ran out.
void WaitByte(int32_t timeout, uint8_t& byte, int16_t& timedOut);
void SendByte(uint8_t byte);
void SendText(std::string_view text);
