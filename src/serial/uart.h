// The interrupt-driven UART driver: the port opened with the chosen line settings, bytes
// received under interrupt into the receive ring, taken out with or without a time-out, and sent
// with the DTR/RTS/CTS handshake.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/port_io.h"

constexpr int kRxRingSlots = 4097;  // 4096 usable, one slot always free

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

void SaveComVectors();
void RestoreComVectors();
void ResetRxRing();
// port: 2 selects COM2, anything else COM1. parity: 'E'/'e' even, 'O'/'o' odd, else none.
bool OpenPort(int16_t port, uint16_t baud, char parity, int16_t dataBits, int16_t stopBits);
void ClosePort();
void ReceiveInterrupt();
bool TakeByte(uint8_t& byte);
// Looks at the ring `timeout` times with a 1 ms pause between two looks. `byte` is written only
// when one arrived; timedOut is 0 then, 1 when the time ran out.
void WaitByte(int32_t timeout, uint8_t& byte, int16_t& timedOut);
void SendByte(uint8_t byte);
void SendText(std::string_view text);
