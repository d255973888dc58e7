#include "serial/uart.h"

#include <cstring>

using platform::PortIo;

TUartPort UartPort;
platform::InterruptHandler savedVector0B = nullptr;
platform::InterruptHandler savedVector0C = nullptr;

void ResetUartState() {
  std::memset(UartPort.rxBuffer, 0, sizeof UartPort.rxBuffer);
  UartPort.portOpen = false;
  UartPort.portNumber = 0;
  UartPort.portBase = 0;
  UartPort.portIrq = 0;
  UartPort.rxOverflow = false;
  UartPort.rxCount = 0;
  UartPort.rxHighWater = 0;
  UartPort.rxHead = 0;
  UartPort.rxTail = 0;
  savedVector0B = nullptr;
  savedVector0C = nullptr;
}

namespace {

int16_t NextIndex(int16_t index) {
  return index >= kRxLastIndex ? int16_t{0} : static_cast<int16_t>(index + 1);
}

uint16_t Register(uint16_t offset) { return static_cast<uint16_t>(UartPort.portBase + offset); }

uint8_t IrqBit() { return static_cast<uint8_t>(1u << UartPort.portIrq); }

}  // namespace

bool ByteWaiting() {
  if (UartPort.rxHead != UartPort.rxTail) return true;
  PortIo().LookingAtEmptyRing();
  return UartPort.rxHead != UartPort.rxTail;
}

void SaveComVectors() {
  savedVector0C = PortIo().GetVector(kCom1Vector);
  savedVector0B = PortIo().GetVector(kCom2Vector);
}

void RestoreComVectors() {
  PortIo().SetVector(kCom1Vector, savedVector0C);
  PortIo().SetVector(kCom2Vector, savedVector0B);
}

// Clears the flags and counters but not rxHead and rxTail, which OpenPort sets to 0. OpenPort in
// turn leaves rxCount alone, so the count matches an emptied ring when both have run.
void ResetRxRing() {
  UartPort.portOpen = false;
  UartPort.rxOverflow = false;
  UartPort.rxCount = 0;
  UartPort.rxHighWater = 0;
}

// Combines the codes by OR: 1200 baud, no parity, 8 data bits and 1 stop bit give 80h | 03h = 83h.
uint8_t LineParameters(uint16_t baud, char parity, int16_t dataBits, int16_t stopBits) {
  if (baud > 9600) baud = 9600;
  if (baud == 0) baud = 300;
  // A rate missing from the table, such as 2000, keeps this last entry's code, that of 9600.
  uint8_t parameters = BaudTable[kBaudTableSize - 1].code;
  for (int i = 0; i < kBaudTableSize - 1; ++i) {
    if (BaudTable[i].baud == baud) {
      parameters = BaudTable[i].code;
      break;
    }
  }
  if (parity == 'E' || parity == 'e') {
    parameters |= kLineEvenParity;
  } else if (parity == 'O' || parity == 'o') {
    parameters |= kLineOddParity;
  }
  // Data bits 5 to 8 become 0 to 3. A smaller count wraps around and is clamped too: 4 gives
  // 65535, then 3, which means 8 bits.
  uint16_t d = static_cast<uint16_t>(dataBits - 5);
  if (d > 3) d = 3;
  parameters = static_cast<uint8_t>(parameters | d);
  if (stopBits == 2) parameters |= kLineTwoStopBits;
  return parameters;
}

bool OpenPort(int16_t port, uint16_t baud, char parity, int16_t dataBits, int16_t stopBits) {
  // Has to come first, because ClosePort still needs the old portBase and portIrq.
  if (UartPort.portOpen) ClosePort();
  if (port == 2) {
    UartPort.portNumber = 2;
    UartPort.portBase = kCom2Base;
    UartPort.portIrq = kCom2Irq;
  } else {
    UartPort.portNumber = 1;
    UartPort.portBase = kCom1Base;
    UartPort.portIrq = kCom1Irq;
  }
  // Fails before the vector or any register is written, though the port fields already name the
  // new port.
  if (PortIo().In(Register(kUartIir)) & kIirMustBeClear) return false;

  UartPort.rxHead = 0;
  UartPort.rxTail = 0;
  UartPort.rxOverflow = false;

  const uint8_t parameters = LineParameters(baud, parity, dataBits, stopBits);
  PortIo().SerialLineInit(static_cast<uint8_t>(UartPort.portNumber - 1), parameters);
  // Installed before the IRQ is unmasked, so the first interrupt already finds its handler.
  PortIo().SetVector(static_cast<uint8_t>(kIrqVectorBase + UartPort.portIrq), ReceiveInterrupt);

  PortIo().DisableInterrupts();
  // While DLAB is set, the offsets of RBR and IER reach the divisor latch instead, so it is
  // cleared before either is used.
  PortIo().Out(Register(kUartLcr), PortIo().In(Register(kUartLcr)) & kLcrDlabOff);
  // These two reads throw away old error flags and a stale byte, which would otherwise be taken as
  // received data.
  PortIo().In(Register(kUartLsr));
  PortIo().In(Register(kUartRbr));
  // A set bit masks an IRQ. For COM1 only bit 4 is cleared, and the other devices keep their
  // state.
  PortIo().Out(kPicMaskPort, static_cast<uint8_t>(PortIo().In(kPicMaskPort) & ~IrqBit()));
  PortIo().Out(Register(kUartIer), kIerRxData);
  PortIo().Out(Register(kUartMcr), PortIo().In(Register(kUartMcr)) | kMcrOut2);
  PortIo().EnableInterrupts();

  UartPort.portOpen = true;
  return true;
}

void ClosePort() {
  if (!UartPort.portOpen) return;
  PortIo().DisableInterrupts();
  PortIo().Out(kPicMaskPort, PortIo().In(kPicMaskPort) | IrqBit());
  PortIo().Out(Register(kUartIer), kIerOff);
  PortIo().Out(Register(kUartMcr), kMcrOff);
  PortIo().EnableInterrupts();
  UartPort.portOpen = false;
}

void ReceiveInterrupt() {
  platform::PortIoDevice& io = PortIo();
  io.EnableInterrupts();
  const uint8_t byte = io.In(Register(kUartRbr));
  const int16_t head = UartPort.rxHead;
  UartPort.rxBuffer[head] = byte;
  const int16_t next = NextIndex(head);
  if (next == UartPort.rxTail) {
    UartPort.rxOverflow = true;  // the byte just stored stays outside the ring
  } else {
    UartPort.rxHead = next;
    UartPort.rxCount = static_cast<int16_t>(UartPort.rxCount + 1);
    if (UartPort.rxCount > UartPort.rxHighWater) UartPort.rxHighWater = UartPort.rxCount;
  }
  io.DisableInterrupts();
  io.Out(kPicCommandPort, kPicEndOfInterrupt);
}

namespace {

// TakeByte once a look has found a byte waiting: only the foreground takes bytes, so it is
// still there.
void TakeWaitingByte(uint8_t& byte) {
  platform::PortIoDevice& io = PortIo();
  io.DisableInterrupts();
  byte = UartPort.rxBuffer[UartPort.rxTail];
  UartPort.rxTail = NextIndex(UartPort.rxTail);
  UartPort.rxCount = static_cast<int16_t>(UartPort.rxCount - 1);
  io.EnableInterrupts();
}

}  // namespace

bool TakeByte(uint8_t& byte) {
  if (!ByteWaiting()) {
    byte = 0;
    return false;
  }
  TakeWaitingByte(byte);
  return true;
}

void WaitByte(int32_t timeout, uint8_t& byte, int16_t& timedOut) {
  timedOut = 0;
  int64_t n = timeout;  // wide enough to count down from the smallest time-out
  uint32_t pauses = 0;  // the port io paces pause k of this wait to end k ms after it began
  // The T - 1 pauses of a wait of T, which the port io may sleep through at once.
  const auto pausesOfWait = static_cast<uint32_t>(timeout > 1 ? timeout - 1 : 0);
  bool waiting = false;
  do {
    waiting = ByteWaiting();
    n = n - 1;
    if (!waiting && n > 0) PortIo().Pause1ms(++pauses, pausesOfWait);
  } while (!(n < 1 || waiting));
  if (waiting) {
    TakeWaitingByte(byte);
  } else {
    timedOut = 1;
  }
}

void SendByte(uint8_t byte) {
  // OUT2 stays on with DTR and RTS, since it gates the UART's interrupt line and reception would
  // stop without it.
  PortIo().Out(Register(kUartMcr), kMcrSending);
  bool clear = false;
  for (int i = 0; i < kCtsWaitReads && !clear; ++i) {
    clear = PortIo().In(Register(kUartMsr)) & kMsrCts;
  }
  bool empty = false;
  for (int i = 0; clear && i < kThrWaitReads && !empty; ++i) {
    empty = PortIo().In(Register(kUartLsr)) & kLsrThrEmpty;
  }
  if (!clear || !empty) return;  // dropped: the next byte starts afresh
  PortIo().DisableInterrupts();
  PortIo().Out(Register(kUartThr), byte);
  PortIo().EnableInterrupts();
}

void SendText(std::string_view text) {
  for (char c : text) SendByte(static_cast<uint8_t>(c));
}
