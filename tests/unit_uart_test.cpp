// The UART driver on the simulated 8250/8259: the receive ring, the time-outs on the virtual
// clock, the port set-up and tear-down as register values, and the send handshake.
#include <cstdint>
#include <string>
#include <vector>

#include "serial/uart.h"
#include "support/console_fixture.h"

namespace {

using platform::SimUart;

// Values step by 7 modulo 256, so any 256 neighbours all differ and a lost or swapped byte shows.
// The start argument carries the sequence on: Pattern(3000, 3000) follows Pattern(3000) without a
// break.
std::vector<uint8_t> Pattern(int count, int start = 0) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>((start + i) * 7 + 3));
  return bytes;
}

class UartTest : public ConsoleTest {
 protected:
  // The vectors are saved before OpenPort installs its handler, so that RestoreComVectors can put
  // back what was there. A failed ASSERT leaves only this helper, not the test that called it.
  void OpenCom1() {
    SaveComVectors();
    ResetRxRing();
    ASSERT_TRUE(OpenPort(1, 9600, 'N', 8, 1));
  }
  // Takes everything in the ring.
  std::vector<uint8_t> TakeAll() {
    std::vector<uint8_t> bytes;
    uint8_t byte = 0;
    while (TakeByte(byte)) bytes.push_back(byte);
    return bytes;
  }
};

// --- The receive ring ----------------------------------------------------------------------

TEST_F(UartTest, FullRingKeepsTheOldest4096AndDropsTheNewest) {
  OpenCom1();
  sim.Arrive(Pattern(4097));
  EXPECT_TRUE(UartPort.rxOverflow);
  EXPECT_EQ(UartPort.rxCount, 4096);
  EXPECT_EQ(UartPort.rxHighWater, 4096);
  // Head is the slot to be written next. With slots 0 to 4096 and tail at 0, one more step would
  // make head equal to tail, which means empty, so one slot stays free.
  EXPECT_EQ(UartPort.rxHead, 4096);
  EXPECT_EQ(UartPort.rxTail, 0);
  EXPECT_EQ(sim.EoiCount(), 4097u) << "every interrupt acknowledged, the dropped one too";

  // Room again after one byte is taken: reception goes on.
  uint8_t byte = 0;
  ASSERT_TRUE(TakeByte(byte));
  EXPECT_EQ(byte, Pattern(1)[0]);
  // Tail is now 1, so slot 4096 may be filled: 0xAB goes there and head wraps to 0, again one
  // short of tail.
  sim.Arrive(std::vector<uint8_t>{0xAB});
  EXPECT_EQ(UartPort.rxCount, 4096);
  EXPECT_EQ(UartPort.rxHead, 0) << "wrapped after index 4096";

  std::vector<uint8_t> expected = Pattern(4095, 1);
  expected.push_back(0xAB);
  EXPECT_EQ(TakeAll(), expected) << "the 4097th byte is the one lost";
  EXPECT_EQ(UartPort.rxCount, 0);
  // The high-water mark records the fullest the ring has been, so emptying the ring does not lower
  // it.
  EXPECT_EQ(UartPort.rxHighWater, 4096);
}

TEST_F(UartTest, BytesComeOutInArrivalOrderAcrossTheWrap) {
  OpenCom1();
  sim.Arrive(Pattern(3000));
  EXPECT_EQ(TakeAll(), Pattern(3000));
  sim.Arrive(Pattern(3000, 3000));
  // 6000 modulo 4097 slots is 1903: the second batch fills slots 3000 to 4096 with 1097 bytes and
  // slots 0 to 1902 with the other 1903.
  EXPECT_EQ(UartPort.rxHead, (6000 % kRxRingSlots));
  EXPECT_EQ(UartPort.rxCount, 3000);
  EXPECT_EQ(UartPort.rxHighWater, 3000);
  EXPECT_FALSE(UartPort.rxOverflow);
  EXPECT_EQ(TakeAll(), Pattern(3000, 3000));
  EXPECT_EQ(UartPort.rxTail, UartPort.rxHead);
}

TEST_F(UartTest, TakeByteOnAnEmptyRingReturnsZeroAndTouchesNothing) {
  OpenCom1();
  sim.Arrive("xy");
  TakeAll();
  const int16_t head = UartPort.rxHead;
  const uint64_t disables = sim.DisableCount();
  const uint64_t accesses = sim.PortAccesses();
  // A value other than 0, to show that a failed take writes 0 and does not just leave the variable
  // alone.
  uint8_t byte = 0x55;
  EXPECT_FALSE(TakeByte(byte));
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(UartPort.rxHead, head);
  EXPECT_EQ(UartPort.rxTail, head);
  EXPECT_EQ(UartPort.rxCount, 0);
  // The empty ring is noticed before interrupts are disabled, so polling it costs neither a
  // disabled stretch nor a port access.
  EXPECT_EQ(sim.DisableCount(), disables);
  EXPECT_EQ(sim.PortAccesses(), accesses);
}

TEST_F(UartTest, TakeByteDisablesInterruptsAroundTheTake) {
  OpenCom1();
  sim.Arrive("q");
  const uint64_t disables = sim.DisableCount();
  uint8_t byte = 0;
  ASSERT_TRUE(TakeByte(byte));
  EXPECT_EQ(byte, 'q');
  EXPECT_EQ(sim.DisableCount(), disables + 1);
  EXPECT_TRUE(sim.InterruptsEnabled());
}

TEST_F(UartTest, ResetRxRingClearsTheBookkeepingButNotTheIndices) {
  OpenCom1();
  sim.Arrive(Pattern(4097));
  ClosePort();
  ResetRxRing();
  EXPECT_FALSE(UartPort.portOpen);
  EXPECT_FALSE(UartPort.rxOverflow);
  EXPECT_EQ(UartPort.rxCount, 0);
  EXPECT_EQ(UartPort.rxHighWater, 0);
  // The old index outlives the reset; head and tail go back to 0 in OpenPort.
  EXPECT_EQ(UartPort.rxHead, 4096);
  ASSERT_TRUE(OpenPort(1, 9600, 'N', 8, 1));
  EXPECT_EQ(UartPort.rxHead, 0) << "opening starts with an empty ring";
  EXPECT_EQ(UartPort.rxTail, 0);
}

// --- WaitByte on the virtual clock -------------------------------------------------------------

TEST_F(UartTest, WaitByteOnAnEmptyRing) {
  struct Case {
    int32_t timeout;
    uint64_t pauses;  // T - 1, none for T of 1 or less
  };
  // A time-out of T means T looks at the ring with a 1 ms pause between them, so 100 gives 99
  // pauses, and T of 1 or less still gives one look. 40000 would not fit in 16 bits, and the first
  // case is the lowest int32_t, spelled so that no literal overflows.
  const Case cases[] = {{-2147483647 - 1, 0}, {-5, 0}, {0, 0}, {1, 0}, {2, 1}, {100, 99},
                        {40000, 39999}};
  OpenCom1();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout);
    const uint64_t start = clock.NowMs();
    const uint64_t pauses = sim.Pause1msCount();
    // Unlike TakeByte, which stores 0 when the ring is empty, WaitByte must leave the caller's
    // byte alone on a time-out.
    uint8_t byte = 0x77;
    int16_t timedOut = 0;
    WaitByte(c.timeout, byte, timedOut);
    EXPECT_EQ(timedOut, 1);
    EXPECT_EQ(byte, 0x77) << "left as it was";
    EXPECT_EQ(sim.Pause1msCount() - pauses, c.pauses);
    EXPECT_EQ(clock.NowMs() - start, c.pauses);
  }
}

TEST_F(UartTest, WaitByteReturnsAByteAlreadyWaitingAtOnceWhateverTheTimeout) {
  OpenCom1();
  for (int32_t timeout : {0, 1, 40000}) {
    SCOPED_TRACE(timeout);
    sim.Arrive("z");
    uint8_t byte = 0;
    // Starts as 1, so that the check below proves WaitByte clears the flag.
    int16_t timedOut = 1;
    WaitByte(timeout, byte, timedOut);
    EXPECT_EQ(timedOut, 0);
    EXPECT_EQ(byte, 'z');
    EXPECT_EQ(sim.Pause1msCount(), 0u);
    EXPECT_EQ(UartPort.rxCount, 0);
  }
}

TEST_F(UartTest, WaitByteEndsWhenAByteArrives) {
  OpenCom1();
  // The second argument is the arrival time on the virtual clock. The byte has its top bit set, so
  // a sign extension on the way would show.
  sim.Arrive("\x81", 250);
  uint8_t byte = 0;
  int16_t timedOut = 1;
  WaitByte(1000, byte, timedOut);
  EXPECT_EQ(timedOut, 0);
  EXPECT_EQ(byte, 0x81);
  EXPECT_EQ(clock.NowMs(), 250u);

  // Arriving on the last look still counts; one millisecond later is a time-out.
  // 100 looks from 250 on: the last at 349.
  sim.Arrive("a", 349);
  WaitByte(100, byte, timedOut);
  EXPECT_EQ(timedOut, 0);
  EXPECT_EQ(byte, 'a');
  EXPECT_EQ(clock.NowMs(), 349u);
  // The wait starts at 349, so its 100 looks end at 448, one short of the arrival. The byte
  // variable still holds the 'a' of the wait before.
  sim.Arrive("b", 449);
  WaitByte(100, byte, timedOut);
  EXPECT_EQ(timedOut, 1);
  EXPECT_EQ(byte, 'a');
  EXPECT_EQ(clock.NowMs(), 448u);
}

// --- Opening and closing ---------------------------------------------------------------------

TEST_F(UartTest, PortNumberSelectsTheUart) {
  struct Case {
    int16_t port;
    int16_t number;
    uint16_t base;
    int16_t irq;
    uint8_t vector;
  };
  // Only 2 selects the second UART; 0, 3 and -1 stand for the other numbers, which fall back to
  // the first.
  const Case cases[] = {{1, 1, 0x3F8, 4, 0x0C},
                        {0, 1, 0x3F8, 4, 0x0C},
                        {3, 1, 0x3F8, 4, 0x0C},
                        {-1, 1, 0x3F8, 4, 0x0C},
                        {2, 2, 0x2F8, 3, 0x0B}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    SaveComVectors();
    ResetRxRing();
    ASSERT_TRUE(OpenPort(c.port, 9600, 'N', 8, 1));
    EXPECT_EQ(UartPort.portNumber, c.number);
    EXPECT_EQ(UartPort.portBase, c.base);
    EXPECT_EQ(UartPort.portIrq, c.irq);
    EXPECT_EQ(sim.GetVector(c.vector), &ReceiveInterrupt);
    const uint8_t other = c.vector == 0x0C ? 0x0B : 0x0C;
    EXPECT_EQ(sim.GetVector(other), SimUart::InitialVector(other));
    EXPECT_TRUE(sim.IsOpen(c.number));
    // 3 minus the number is the other port: 1 gives 2 and 2 gives 1.
    EXPECT_FALSE(sim.IsOpen(3 - c.number));
    EXPECT_EQ(sim.LineInits().back().portIndex, c.number - 1);
    // Each case puts the vectors back, since the next one expects the vector of the unused port at
    // its initial value.
    ClosePort();
    RestoreComVectors();
  }
}

TEST_F(UartTest, LineParameterByte) {
  struct Case {
    uint16_t baud;
    char parity;
    int16_t dataBits;
    int16_t stopBits;
    uint8_t expected;
  };
  // The rate code is in bits 7 to 5, parity in 4 and 3, the second stop bit in 2 and the data bits
  // less 5 in 1 and 0. So 1200 E 7 2 is 100 11 1 10, or 0x9E. Settings outside the valid ones fall
  // back: rate 0 to the code of 300, other unlisted rates to 9600, parity to none, data bits to 8
  // and stop bits to 1.
  const Case cases[] = {
      {9600, 'N', 8, 1, 0xE3},  {1200, 'E', 7, 2, 0x9E}, {110, 'O', 5, 1, 0x08},
      {150, 'N', 6, 1, 0x21},   {300, 'e', 8, 1, 0x5B},  {600, 'o', 7, 1, 0x6A},
      {2400, 'N', 8, 2, 0xA7},  {4800, 'E', 8, 1, 0xDB}, {19200, 'N', 8, 1, 0xE3},
      {65535, 'N', 8, 1, 0xE3}, {9601, 'N', 8, 1, 0xE3}, {0, 'N', 8, 1, 0x43},
      {1000, 'N', 8, 1, 0xE3},  {1201, 'N', 8, 1, 0xE3}, {1200, 'X', 8, 1, 0x83},
      {1200, 'n', 8, 1, 0x83},  {1200, 'N', 9, 1, 0x83}, {1200, 'N', 4, 1, 0x83},
      {1200, 'N', -3, 1, 0x83}, {1200, 'N', 8, 0, 0x83}, {1200, 'N', 8, 3, 0x83},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.baud << " " << c.parity << " " << c.dataBits << " " << c.stopBits);
    EXPECT_EQ(LineParameters(c.baud, c.parity, c.dataBits, c.stopBits), c.expected);
    ResetRxRing();
    ASSERT_TRUE(OpenPort(2, c.baud, c.parity, c.dataBits, c.stopBits));
    EXPECT_EQ(sim.LineInits().back(), (SimUart::LineInit{1, c.expected}));
    ClosePort();
  }
}

// The port io reads back from the parameter byte what the driver built it from.
TEST_F(UartTest, AParameterByteAsksForTheSettingsItWasBuiltFrom) {
  // Only rates from the table can make the round trip, because an unlisted rate is encoded as
  // another one.
  for (const BaudCode& rate : BaudTable) {
    for (char parity : {'N', 'E', 'O'}) {
      for (int16_t dataBits = 5; dataBits <= 8; ++dataBits) {
        for (int16_t stopBits = 1; stopBits <= 2; ++stopBits) {
          const capture::LineSettings asked =
              AskedLineSettings(LineParameters(rate.baud, parity, dataBits, stopBits));
          EXPECT_EQ(asked, (capture::LineSettings{rate.baud, static_cast<uint8_t>(dataBits), parity,
                                                  static_cast<uint8_t>(stopBits)}))
              << rate.baud << " " << parity << dataBits << stopBits;
        }
      }
    }
  }
}

TEST_F(UartTest, OpeningSetsTheRegistersAndDiscardsWhatWasWaiting) {
  sim.SetLcr(0x83);  // divisor latch left selected by someone else
  // IRQ 4 is still masked here, so these bytes wait in the UART without reaching the ring, and
  // opening has to read them away.
  sim.Arrive("stale");
  const uint8_t mask = sim.PicMask();
  ASSERT_TRUE(sim.IrqMasked(4));
  OpenCom1();
  // 8 data bits, no parity, 1 stop bit, and bit 7 clear again: with it set, offsets 0 and 1 would
  // reach the divisor latch instead of the data register and IER.
  EXPECT_EQ(sim.Lcr(1), 0x03);
  EXPECT_EQ(sim.Ier(1), kIerRxData);
  EXPECT_EQ(sim.Mcr(1), kMcrOut2);
  EXPECT_EQ(sim.PicMask(), mask & ~(1 << 4)) << "only IRQ 4 unmasked";
  EXPECT_FALSE(sim.DataReady(1));
  EXPECT_TRUE(sim.InterruptsEnabled());
  EXPECT_TRUE(UartPort.portOpen);
  EXPECT_EQ(UartPort.rxHead, UartPort.rxTail);
  EXPECT_EQ(sim.OpenCount(1), 1);
  EXPECT_EQ(sim.SentBytes().size(), 0u);

  sim.Arrive("ok");
  EXPECT_EQ(TakeAll(), (std::vector<uint8_t>{'o', 'k'}));
}

TEST_F(UartTest, AbsentOrFifoPortIsRefusedAndNothingChanges) {
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "absent" : "FIFOs on");
    // A fresh card for each variant, so that its counters, mask and vectors start from their
    // initial values.
    SimUart card(clock);
    platform::BindPortIo(&card);
    if (variant == 0) card.SetPresent(false, 1);
    if (variant == 1) card.SetFifoEnabled(true, 1);
    SaveComVectors();
    ResetRxRing();
    // Arbitrary unequal indices, which an opening that went ahead would set to 0.
    UartPort.rxHead = 17;
    UartPort.rxTail = 9;
    EXPECT_FALSE(OpenPort(1, 9600, 'N', 8, 1));
    EXPECT_FALSE(UartPort.portOpen);
    // The port is selected before it is probed, so the base address is set even when opening is
    // refused.
    EXPECT_EQ(UartPort.portBase, 0x3F8);
    EXPECT_EQ(UartPort.rxHead, 17);
    EXPECT_EQ(UartPort.rxTail, 9);
    EXPECT_EQ(card.GetVector(0x0C), SimUart::InitialVector(0x0C));
    EXPECT_TRUE(card.LineInits().empty());
    EXPECT_EQ(card.PicMask(), kInitialPicMask);
    EXPECT_EQ(card.Ier(1), 0);
    EXPECT_EQ(card.Mcr(1), 0);
    // An absent UART is refused before IIR is read; the FIFO state takes one read of it.
    EXPECT_EQ(card.IirReads(1), variant == 0 ? 0u : 1u);
    // The other port still opens.
    EXPECT_TRUE(OpenPort(2, 9600, 'N', 8, 1));
    ClosePort();
    RestoreComVectors();
    // The shared simulation is bound again before card goes out of scope, or the driver would keep
    // a pointer to a dead object.
    platform::BindPortIo(&sim);
  }
}

TEST_F(UartTest, ClosingPutsEverythingBack) {
  OpenCom1();
  // Sending raises DTR and RTS, so closing has to clear more than OUT2 from MCR.
  SendText("x");
  ClosePort();
  // The vectors go back after ClosePort has masked the IRQ, so no receive interrupt can reach the
  // old handler in between.
  RestoreComVectors();
  EXPECT_FALSE(UartPort.portOpen);
  EXPECT_EQ(sim.Ier(1), 0);
  EXPECT_EQ(sim.Mcr(1), 0);
  EXPECT_TRUE(sim.IrqMasked(4));
  EXPECT_EQ(sim.PicMask(), kInitialPicMask);
  EXPECT_TRUE(sim.InterruptsEnabled());
  EXPECT_EQ(sim.GetVector(0x0C), SimUart::InitialVector(0x0C));
  EXPECT_EQ(sim.GetVector(0x0B), SimUart::InitialVector(0x0B));
  EXPECT_EQ(sim.CloseCount(1), 1);

  // Bytes that arrive now never reach the ring.
  const int16_t head = UartPort.rxHead;
  sim.Arrive("late");
  EXPECT_EQ(UartPort.rxHead, head);
  EXPECT_EQ(sim.InterruptsRaised(), 0u);
}

TEST_F(UartTest, OpenOnOpenClosesFirstAndCloseOnClosedDoesNothing) {
  OpenCom1();
  ASSERT_TRUE(OpenPort(2, 1200, 'E', 7, 2));
  EXPECT_FALSE(sim.IsOpen(1));
  EXPECT_EQ(sim.CloseCount(1), 1);
  EXPECT_EQ(sim.Mcr(1), 0);
  EXPECT_TRUE(sim.IrqMasked(4));
  EXPECT_TRUE(sim.IsOpen(2));
  EXPECT_FALSE(sim.IrqMasked(3));

  ClosePort();
  const uint64_t accesses = sim.PortAccesses();
  const uint64_t disables = sim.DisableCount();
  ClosePort();
  ClosePort();
  EXPECT_EQ(sim.PortAccesses(), accesses);
  EXPECT_EQ(sim.DisableCount(), disables);
  // Without a port number the count covers both UARTs: one close each, and none from the two
  // repeated calls.
  EXPECT_EQ(sim.CloseCount(), 2);

  ResetRxRing();
  ClosePort();  // closed at program start too
  EXPECT_EQ(sim.PortAccesses(), accesses);
}

TEST_F(UartTest, SaveComVectorsKeepsBothWhicheverPortIsUsed) {
  // A null vector is a value like any other: it must be saved and put back as null.
  sim.SetVector(0x0B, nullptr);
  SaveComVectors();
  EXPECT_EQ(savedVector0C, SimUart::InitialVector(0x0C));
  EXPECT_EQ(savedVector0B, nullptr);
  ResetRxRing();
  ASSERT_TRUE(OpenPort(2, 9600, 'N', 8, 1));
  EXPECT_EQ(sim.GetVector(0x0B), &ReceiveInterrupt);
  ClosePort();
  RestoreComVectors();
  EXPECT_EQ(sim.GetVector(0x0B), nullptr);
  EXPECT_EQ(sim.GetVector(0x0C), SimUart::InitialVector(0x0C));
}

// --- Sending -----------------------------------------------------------------------------------

TEST_F(UartTest, SendTextSendsEveryByteInOrderWithDtrRtsAndOut2) {
  OpenCom1();
  clock.AdvanceTo(40);
  // The length is given because the text holds a NUL, at which a plain C string would end.
  SendText(std::string("A\0\xFF", 3));
  ASSERT_EQ(sim.SentBytes().size(), 3u);
  EXPECT_EQ(sim.SentText(), std::string("A\0\xFF", 3));
  EXPECT_EQ(sim.SentBytes()[0], (SimUart::SentByte{40, 'A', 1}));
  EXPECT_EQ(sim.Mcr(1), kMcrSending);
  // DTR is 1, RTS 2 and OUT2 8, together 0x0B; OUT2 must stay set, as it gates the UART's
  // interrupt line on a PC.
  EXPECT_EQ(sim.Mcr(1), 0x0B);
  EXPECT_TRUE(sim.IsOpen(1));
  EXPECT_EQ(sim.MsrReads(1), 3u) << "CTS high at the first look";
}

TEST_F(UartTest, SendTextOfNothingTouchesNoRegister) {
  OpenCom1();
  const uint64_t accesses = sim.PortAccesses();
  SendText("");
  EXPECT_EQ(sim.PortAccesses(), accesses);
  EXPECT_EQ(sim.Mcr(1), kMcrOut2) << "DTR and RTS not raised";
}

TEST_F(UartTest, CtsHeldLowDropsTheByteAfterItsWait) {
  OpenCom1();
  sim.SetCts(false);
  SendText("ab");
  EXPECT_TRUE(sim.SentBytes().empty());
  EXPECT_EQ(sim.MsrReads(1), 2u * 32767u) << "each byte waits anew";
  // The wait for CTS comes before the wait for the transmitter, so LSR is not polled for a byte
  // that CTS holds up.
  EXPECT_EQ(sim.LsrReads(1), 1u) << "only the read of opening";
  EXPECT_EQ(sim.Mcr(1), 0x0B);
  EXPECT_TRUE(sim.InterruptsEnabled());

  // Dropped bytes are not kept for later: once CTS is back, only the new text goes out.
  sim.SetCts(true);
  SendText("c");
  EXPECT_EQ(sim.SentText(), "c");
}

TEST_F(UartTest, TransmitterNeverEmptyDropsTheByte) {
  OpenCom1();
  sim.SetThrEmpty(false);
  SendText("a");
  EXPECT_TRUE(sim.SentBytes().empty());
  // CTS is high, so the byte gets as far as the LSR wait and uses up its 32767 looks; the extra
  // read is from opening.
  EXPECT_EQ(sim.LsrReads(1), 1u + 32767u);
  EXPECT_EQ(sim.Mcr(1), 0x0B);
  sim.SetThrEmpty(true);
  SendText("b");
  EXPECT_EQ(sim.SentText(), "b");
}

TEST_F(UartTest, AnswerSentWhileTheTransmitRegisterIsWrittenArrivesAfterwards) {
  OpenCom1();
  // The answer arrives inside the write to the transmit register. Its interrupt has to stay
  // pending until interrupts are enabled again, and must not be lost.
  sim.SetResponder([this](uint8_t byte, uint64_t) {
    EXPECT_FALSE(sim.InterruptsEnabled()) << "THR written with interrupts disabled";
    sim.Arrive(std::vector<uint8_t>{static_cast<uint8_t>(byte + 1)});
  });
  SendText("AB");
  uint8_t byte = 0;
  int16_t timedOut = 0;
  // A time-out of 0 still looks once, so this succeeds only if the answer is already in the ring.
  WaitByte(0, byte, timedOut);
  EXPECT_EQ(byte, 'B');
  WaitByte(0, byte, timedOut);
  EXPECT_EQ(byte, 'C');
  EXPECT_EQ(sim.EoiCount(), 2u);
}

}  // namespace
