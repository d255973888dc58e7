// The PC's serial hardware as the UART driver and both of its emulations (the Linux tty and the
// test simulation) see it: the two register blocks and their interrupt lines, the 8250's
// registers and bits, and the 8259 interrupt controller's ports.
#pragma once

#include <cstdint>

// The two ports: UART register block and interrupt request line.
constexpr uint16_t kCom1Base = 0x3F8;  // COM1 UART registers
constexpr uint16_t kCom2Base = 0x2F8;  // COM2 UART registers
constexpr int16_t kCom1Irq = 4;        // COM1 interrupt request line (vector 0Ch)
constexpr int16_t kCom2Irq = 3;        // COM2 interrupt request line (vector 0Bh)

// UART register offsets from the port's base (divisor latch access bit clear).
constexpr uint16_t kUartRbr = 0;      // receiver buffer (read)
constexpr uint16_t kUartThr = 0;      // transmitter holding register (write)
constexpr uint16_t kUartIer = 1;      // interrupt enable
constexpr uint16_t kUartIir = 2;      // interrupt identification, the presence test
constexpr uint16_t kUartLcr = 3;      // line control
constexpr uint16_t kUartMcr = 4;      // modem control
constexpr uint16_t kUartLsr = 5;      // line status
constexpr uint16_t kUartMsr = 6;      // modem status
constexpr uint16_t kUartScratch = 7;  // scratch register

// UART register bits and values.
constexpr uint8_t kIerRxData = 0x01;              // IER: received-data interrupt only
constexpr uint8_t kIirNoInterrupt = 0x01;         // IIR: no interrupt pending
constexpr uint8_t kIirPresent = kIirNoInterrupt;  // IIR of a usable port with nothing pending
constexpr uint8_t kIirAbsent = 0xFF;              // IIR where no usable UART answers
constexpr uint8_t kLcrDlab = 0x80;                // LCR: divisor latch access
constexpr uint8_t kLcrInitial = 0x03;             // LCR at start: 8 data bits, DLAB clear
constexpr uint8_t kMcrDtr = 0x01;                 // MCR: data terminal ready
constexpr uint8_t kMcrRts = 0x02;                 // MCR: request to send
constexpr uint8_t kMcrOut2 = 0x08;          // MCR: OUT2, gates the UART's interrupt to the 8259
constexpr uint8_t kLsrDataReady = 0x01;     // LSR: a received byte is in RBR
constexpr uint8_t kLsrOverrun = 0x02;       // LSR: a byte was lost before RBR was read
constexpr uint8_t kLsrParityError = 0x04;   // LSR: a byte came with the wrong parity
constexpr uint8_t kLsrFramingError = 0x08;  // LSR: a byte came without its stop bit
constexpr uint8_t kLsrBreak = 0x10;         // LSR: the line was held at space for a frame
constexpr uint8_t kLsrThrEmpty = 0x20;      // LSR: transmitter holding register empty
constexpr uint8_t kLsrTxEmpty = 0x40;       // LSR: transmitter idle
constexpr uint8_t kMsrCts = 0x10;           // MSR: clear to send
constexpr uint8_t kMsrDsr = 0x20;           // MSR: data set ready
constexpr uint8_t kMsrRi = 0x40;            // MSR: ring indicator
constexpr uint8_t kMsrDcd = 0x80;           // MSR: data carrier detect

// 8259 interrupt controller.
constexpr uint16_t kPicCommandPort = 0x20;    // command port, takes the end of interrupt
constexpr uint16_t kPicMaskPort = 0x21;       // interrupt mask, bit n set masks IRQ n
constexpr uint8_t kPicEndOfInterrupt = 0x20;  // non-specific end of interrupt
constexpr uint8_t kInitialPicMask = 0xB8;     // IRQ 3, 4, 5 and 7 masked, as the PC starts
