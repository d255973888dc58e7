// Terminal mode on the test platform: the screen, every received and typed byte as shown and
// sent, the output position with its wrap and scroll, the address editor, and when the grid is
// presented under traffic.
#include <cstdint>
#include <string>
#include <vector>

#include "modes/terminal_mode.h"
#include "platform/core/clock.h"
#include "platform/core/screen_presenter.h"
#include "platform/core/text_screen.h"
#include "settings/interface_settings.h"
#include "support/console_fixture.h"

namespace {

using namespace std::string_literals;

constexpr uint8_t kMonoNormal = 0x07;
constexpr uint8_t kMonoHighlight = 0x10;
constexpr uint8_t kMonoHeading = 0x0F;
constexpr uint8_t kColourNormal = 0x1F;
constexpr uint8_t kColourHighlight = 0x4F;

class TerminalModeTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    interfaceSelected = true;
    keys.SetIdleAdvanceMs(1);
  }

  // Runs the mode; true when it returned by itself (Esc, or after a port failure).
  bool Run() {
    return RunUntilIdle([] { TerminalMode(); });
  }

  // The characters of the output area from column 2 of row 9 on, row after row.
  std::string Output(size_t length) const {
    std::string text;
    for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(Cell(i).ch));
    return text;
  }
  platform::ScreenCell Cell(size_t index) const {
    return platform::CellAt(2 + static_cast<int>(index % 78), 9 + static_cast<int>(index / 78));
  }
  bool OutputBlankFrom(size_t index) const {
    for (size_t i = index; i < 78 * 14; ++i)
      if (Cell(i).ch != ' ') return false;
    return true;
  }
};

TEST_F(TerminalModeTest, DrawsItsScreenAndOpensThePort) {
  platform::WriteAt(2, 2, "TITLE");
  terminalAddress = 5;
  EXPECT_FALSE(Run());  // the script ends while the loop looks for keys

  EXPECT_EQ(Row(2, 2, 5), "TITLE");
  EXPECT_EQ(Row(4), std::string(80, ' '));
  EXPECT_EQ(Row(5, 25, 24), "QUILLMARCH TERMINAL MODE");
  EXPECT_EQ(Attr(25, 5), kMonoHeading);
  EXPECT_EQ(Row(7, 25, 22), "RS485/422 ADDRESS: 005");
  EXPECT_EQ(Attr(44, 7), kMonoHeading);
  EXPECT_EQ(Attr(46, 7), kMonoHeading);
  EXPECT_EQ(platform::CellAt(1, 6).ch, 0xDA);
  EXPECT_EQ(platform::CellAt(80, 6).ch, 0xBF);
  EXPECT_EQ(platform::CellAt(1, 23).ch, 0xC0);
  EXPECT_EQ(platform::CellAt(80, 23).ch, 0xD9);
  EXPECT_EQ(platform::CellAt(1, 15).ch, 0xB3);
  EXPECT_EQ(platform::CellAt(80, 15).ch, 0xB3);
  EXPECT_EQ(Row(8), "\xC3"s + std::string(78, '\xC4') + "\xB4");
  EXPECT_EQ(Row(24, 8, 63), "ALT A to select RS485/RS422 address, then F10 sends the address");
  EXPECT_EQ(Row(25, 20, 37), "    ESCAPE      to exit terminal mode");
  for (int column : {1, 80}) {
    EXPECT_EQ(Attr(column, 24), kMonoHighlight);
    EXPECT_EQ(Attr(column, 25), kMonoHighlight);
  }
  EXPECT_EQ(platform::TextScreen.winTop, 1);
  EXPECT_EQ(platform::TextScreen.winBottom, 25);
  EXPECT_TRUE(sim.IsOpen());
  EXPECT_EQ(sim.OpenCount(), 1);
}

TEST_F(TerminalModeTest, DrawsTheFrameInTheWorkAreaColoursOfAColourScreen) {
  InterfaceSettings.colourScreen = true;
  EXPECT_FALSE(Run());
  EXPECT_EQ(Attr(1, 6), 0x1F);
  EXPECT_EQ(Attr(40, 8), 0x1F);
  EXPECT_EQ(Attr(40, 24), kColourHighlight);
  EXPECT_EQ(Attr(44, 7), 0x1F);
}

TEST_F(TerminalModeTest, EscClosesThePortAndGivesTheVectorsBack) {
  keys.Esc(5);
  EXPECT_TRUE(Run());
  EXPECT_FALSE(sim.IsOpen());
  EXPECT_EQ(sim.CloseCount(), 1);
  EXPECT_EQ(sim.GetVector(0x0C), platform::SimUart::InitialVector(0x0C));
  EXPECT_EQ(sim.GetVector(0x0B), platform::SimUart::InitialVector(0x0B));
  EXPECT_EQ(sim.SentText(), "");
}

TEST_F(TerminalModeTest, RefusesWithoutAnInterface) {
  interfaceSelected = false;
  platform::WriteAt(2, 2, "MENU");
  EXPECT_TRUE(Run());
  EXPECT_EQ(Bells(), 1u);
  EXPECT_EQ(Row(25, 23, 31), "Interface has not been Selected");
  EXPECT_EQ(Row(2, 2, 4), "MENU");
  EXPECT_EQ(sim.OpenCount(), 0);
}

TEST_F(TerminalModeTest, AMissingPortIsReportedOnRow22UntilOneKey) {
  sim.SetPresent(false);
  keys.Type("x");
  EXPECT_TRUE(Run());
  EXPECT_EQ(Row(22, 10, 31), "Comm port failure - hit any key");
  EXPECT_EQ(Row(5, 25, 24), "QUILLMARCH TERMINAL MODE");
  EXPECT_EQ(keys.Pending(), 0u);
  EXPECT_EQ(sim.SentText(), "");
  EXPECT_EQ(sim.OpenCount(), 0);
}

// Every received byte value, in order: carets below 32, "$" and 255 for 255, the byte itself
// otherwise, all in the highlight colours. A received BEL is shown, not rung.
TEST_F(TerminalModeTest, ShowsEveryReceivedByteValue) {
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "mono");
    platform::InitTextScreen();
    InterfaceSettings.colourScreen = colour;
    std::vector<uint8_t> all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
    sim.Arrive(all, clock.NowMs() + 10);
    keys.Esc(clock.NowMs() + 1000);
    ASSERT_TRUE(Run());

    std::string expected;
    for (int b = 0; b < 32; ++b) expected += "^"s + static_cast<char>(b + 64);
    for (int b = 32; b < 255; ++b) expected += static_cast<char>(b);
    expected += "$\xFF";
    ASSERT_EQ(expected.size(), 289u);
    EXPECT_EQ(Output(expected.size()), expected);
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(Cell(i).attr, colour ? kColourHighlight : kMonoHighlight) << i;
    EXPECT_TRUE(OutputBlankFrom(expected.size()));
    EXPECT_EQ(Bells(), 0u);
    EXPECT_EQ(sim.SentText(), "");
  }
}

struct TypedCase {
  const char* name;
  int32_t address;
  void (*press)(platform::ScriptedKeys&);
  std::string sent;
  std::string shown;
};

const TypedCase kTypedCases[] = {
    {"Enter", 1, [](platform::ScriptedKeys& k) { k.Enter(); }, "\r", "^M"},
    {"letter", 1, [](platform::ScriptedKeys& k) { k.Type("a"); }, "a", "a"},
    {"Backspace", 1, [](platform::ScriptedKeys& k) { k.Char(8); }, "\x08", "^H"},
    {"char 255", 1, [](platform::ScriptedKeys& k) { k.Char(255); }, "\xFF", "\xFF"},
    {"F10 at 127", 127, [](platform::ScriptedKeys& k) { k.F(10); }, "\xFF", "\xFF"},
    {"F10 at 5", 5, [](platform::ScriptedKeys& k) { k.F(10); }, "\x85", "\x85"},
    {"F10 at 144", 144, [](platform::ScriptedKeys& k) { k.F(10); }, "\x10", "^P"},
    {"F10 at 200", 200, [](platform::ScriptedKeys& k) { k.F(10); }, "\x48", "H"},
    {"Ctrl-2", 1, [](platform::ScriptedKeys& k) { k.Extended(platform::scan::kCtrl2); }, "\0"s,
     "^@"},
    {"Ctrl-B", 1, [](platform::ScriptedKeys& k) { k.Char(2); }, "\x02", "^B"},
    {"Ctrl-C", 1, [](platform::ScriptedKeys& k) { k.Char(3); }, "\x03", "^C"},
    {"F1 to F9, arrows, Alt-X", 1,
     [](platform::ScriptedKeys& k) {
       for (int n = 1; n <= 9; ++n) k.F(n);
       k.Up();
       k.Down();
       k.Extended(platform::scan::kLeft);
       k.Extended(platform::scan::kHome);
       k.Extended(45);  // Alt-X
       k.ShiftF(1);
     },
     "", ""},
};

TEST_F(TerminalModeTest, SendsAndShowsEveryTypedKey) {
  for (const TypedCase& c : kTypedCases) {
    SCOPED_TRACE(c.name);
    platform::InitTextScreen();
    sim.ClearSent();
    terminalAddress = c.address;
    c.press(keys);
    keys.Esc();
    ASSERT_TRUE(Run());
    EXPECT_EQ(sim.SentText(), c.sent);
    EXPECT_EQ(Output(c.shown.size()), c.shown);
    for (size_t i = 0; i < c.shown.size(); ++i) EXPECT_EQ(Cell(i).attr, kMonoNormal);
    EXPECT_TRUE(OutputBlankFrom(c.shown.size()));
    EXPECT_EQ(terminalAddress, c.address);
  }
}

TEST_F(TerminalModeTest, TypedAndReceivedBytesShareTheOutputInTheirOwnColours) {
  InterfaceSettings.colourScreen = true;
  sim.SetResponder([this](uint8_t byte, uint64_t) {
    if (byte == '?') sim.Arrive("OK\r");
  });
  keys.Type("?");
  keys.Esc(100);
  ASSERT_TRUE(Run());
  EXPECT_EQ(Output(5), "?OK^M");
  EXPECT_EQ(Cell(0).attr, kColourNormal);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(Cell(i).attr, kColourHighlight);
}

TEST_F(TerminalModeTest, The79thCharacterOfALineGoesToColumn2OfTheNextRow) {
  keys.Type(std::string(78, 'x') + "y");
  keys.Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Row(9, 2, 78), std::string(78, 'x'));
  EXPECT_EQ(Row(10, 2, 2), "y ");
  EXPECT_EQ(platform::CellAt(80, 9).ch, 0xB3);
  EXPECT_EQ(platform::CellAt(1, 10).ch, 0xB3);
}

TEST_F(TerminalModeTest, ACaretOnColumn79HasItsLetterOnColumn2OfTheNextRow) {
  keys.Type(std::string(77, 'x'));
  keys.Char(2);  // Ctrl-B
  keys.Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(platform::CellAt(79, 9).ch, '^');
  EXPECT_EQ(platform::CellAt(2, 10).ch, 'B');
  EXPECT_EQ(terminalColumn, 2);
  EXPECT_EQ(terminalRow, 10);
}

// After row 22 is full the next character scrolls columns 2-79 of rows 9-22 up one line and
// lands on column 2 of row 22; the frame, separator and help rows stay.
TEST_F(TerminalModeTest, ScrollsTheOutputAreaAfterRow22) {
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "mono");
    platform::InitTextScreen();
    InterfaceSettings.colourScreen = colour;
    std::string traffic;
    for (int row = 0; row < 14; ++row) traffic += std::string(78, static_cast<char>('A' + row));
    traffic += "Z";
    sim.Arrive(traffic, clock.NowMs() + 5);
    keys.Esc(clock.NowMs() + 2000);
    ASSERT_TRUE(Run());

    for (int row = 9; row <= 21; ++row)
      EXPECT_EQ(Row(row, 2, 78), std::string(78, static_cast<char>('A' + row - 8))) << row;
    EXPECT_EQ(Row(22, 2, 78), "Z" + std::string(77, ' '));
    const uint8_t blankAttr = colour ? 0x1F : 0x07;
    for (int column = 3; column <= 79; ++column) EXPECT_EQ(Attr(column, 22), blankAttr);
    EXPECT_EQ(Attr(2, 22), colour ? kColourHighlight : kMonoHighlight);
    for (int row = 9; row <= 22; ++row) {
      EXPECT_EQ(platform::CellAt(1, row).ch, 0xB3);
      EXPECT_EQ(platform::CellAt(80, row).ch, 0xB3);
    }
    EXPECT_EQ(Row(8), "\xC3"s + std::string(78, '\xC4') + "\xB4");
    EXPECT_EQ(platform::CellAt(1, 23).ch, 0xC0);
    EXPECT_EQ(Row(24, 8, 5), "ALT A");
    EXPECT_EQ(Row(25, 24, 6), "ESCAPE");
    EXPECT_EQ(terminalRow, 22);
    EXPECT_EQ(terminalColumn, 2);
  }
}

TEST_F(TerminalModeTest, AltAEditsTheAddressThatF10Sends) {
  keys.Extended(platform::scan::kAltA);
  keys.Extended(platform::scan::kHome);
  keys.Type("12");
  keys.Enter();
  keys.F(10);
  keys.Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Row(7, 25, 22), "RS485/422 ADDRESS: 012");
  EXPECT_EQ(terminalAddress, 12);
  EXPECT_EQ(sim.SentText(), "\x8C");
  EXPECT_EQ(Output(1), "\x8C");
  EXPECT_EQ(platform::TextScreen.cursorShape, platform::CursorShape::Hidden);
}

TEST_F(TerminalModeTest, AnAddressFieldLeftWithEscKeepsTheDigitsTyped) {
  keys.Extended(platform::scan::kAltA);
  keys.Type("7");
  keys.Esc();  // ends the field
  keys.F(10);
  keys.Esc();  // ends the mode
  ASSERT_TRUE(Run());
  EXPECT_EQ(terminalAddress, 17);
  EXPECT_EQ(sim.SentText(), "\x91");
}

// The address line is rewritten in the colours of the last text shown: the normal colours
// before anything was shown, the highlight colours after a received byte.
TEST_F(TerminalModeTest, TheAddressEditorUsesTheColoursOfTheLastTextShown) {
  keys.Extended(platform::scan::kAltA, 0);
  keys.Enter(0);
  sim.Arrive("r", 10);
  keys.Extended(platform::scan::kAltA, 50);
  keys.Enter(50);
  keys.Esc(100);
  ASSERT_TRUE(Run());
  EXPECT_EQ(Attr(25, 7), kMonoHighlight);
  EXPECT_EQ(Attr(44, 7), kMonoHighlight);
  EXPECT_EQ(Output(2), "r ");
  EXPECT_EQ(terminalColumn, 2);
  EXPECT_EQ(terminalRow, 9);
}

TEST_F(TerminalModeTest, TheAddressEditorBeforeAnyTrafficUsesTheNormalColours) {
  keys.Extended(platform::scan::kAltA);
  keys.Enter();
  keys.Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Attr(25, 7), kMonoNormal);
  EXPECT_EQ(Attr(46, 7), kMonoNormal);
}

// terminalAddress lives on; the output area and its position start afresh on each entry.
TEST_F(TerminalModeTest, TheAddressOutlivesTheModeAndTheOutputStartsAfresh) {
  keys.Extended(platform::scan::kAltA);
  keys.Extended(platform::scan::kHome);
  keys.Type("12");
  keys.Enter();
  keys.Type("abc");
  keys.Esc();
  ASSERT_TRUE(Run());
  keys.F(10);
  keys.Esc();
  sim.ClearSent();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Row(7, 25, 22), "RS485/422 ADDRESS: 012");
  EXPECT_EQ(sim.SentText(), "\x8C");
  EXPECT_EQ(Output(2), "\x8C ");
}

// One turn waits machineSpeed ms for a received byte (machineSpeed - 1 pauses) and then looks
// at the keyboard: at speed 1 a key waiting at the start goes out at once.
TEST_F(TerminalModeTest, EachTurnWaitsMachineSpeedForAByteBeforeLookingAtTheKeys) {
  for (int32_t speed : {1, 9}) {
    SCOPED_TRACE(speed);
    sim.ClearSent();
    InterfaceSettings.machineSpeed = speed;
    const uint64_t start = clock.NowMs();
    keys.Type("k", start);
    keys.Esc(start);
    ASSERT_TRUE(Run());
    ASSERT_EQ(sim.SentBytes().size(), 1u);
    EXPECT_EQ(sim.SentBytes()[0].timeMs - start, static_cast<uint64_t>(speed - 1));
  }
}

// Records each presentation: when, and what the first cells of the output area held.
class RecordingPresenter : public platform::ScreenPresenter {
 public:
  struct Presentation {
    uint64_t atMs;
    uint64_t version;
  };
  void Present() override {
    presentations.push_back({platform::NowMs(), platform::TextScreen.version});
  }
  std::vector<Presentation> presentations;
};

class TerminalPresentingTest : public TerminalModeTest {
 protected:
  void SetUp() override {
    TerminalModeTest::SetUp();
    platform::BindScreenPresenter(&presenter);
  }
  void TearDown() override {
    platform::BindScreenPresenter(nullptr);
    TerminalModeTest::TearDown();
  }
  RecordingPresenter presenter;
};

TEST_F(TerminalPresentingTest, ALoneByteIsPresentedInTheTurnThatShowsIt) {
  sim.Arrive("x", 300);
  keys.Esc(1000);
  uint64_t versionAfterByte = 0;
  clock.Schedule(301, [&] { versionAfterByte = platform::TextScreen.version; });
  ASSERT_TRUE(Run());
  EXPECT_EQ(Output(1), "x");
  // The screen once on entry, then the byte within the millisecond it arrived in (the key
  // look of a turn takes 1 virtual ms here), and nothing while idle.
  ASSERT_EQ(presenter.presentations.size(), 2u);
  EXPECT_LE(presenter.presentations[1].atMs, 301u);
  EXPECT_EQ(presenter.presentations[1].version, versionAfterByte);
}

TEST_F(TerminalPresentingTest, AFloodIsPresentedEvery16MsAndAtItsEndNeverPerByte) {
  const std::string flood(3000, 'f');
  sim.Arrive(flood, 100);
  keys.Esc(5000);
  ASSERT_TRUE(Run());
  const auto& shown = presenter.presentations;
  ASSERT_GE(shown.size(), 3u);
  // Each turn of the flood takes 1 virtual ms here (the key look), so it lasts 3000 ms.
  EXPECT_LE(shown.size(), 3u + 3000u / kTerminalPresentEveryMs);
  EXPECT_GE(shown.size(), 3000u / (kTerminalPresentEveryMs + kTerminalTurnsPerClockLook));
  // The clock is read once every kTerminalTurnsPerClockLook turns of traffic, and a turn takes
  // a virtual ms here, so the 16 ms may be exceeded by that many turns less one.
  for (size_t i = 2; i < shown.size(); ++i) {
    EXPECT_LE(shown[i].atMs - shown[i - 1].atMs,
              kTerminalPresentEveryMs + kTerminalTurnsPerClockLook - 1)
        << i;
    if (i + 1 < shown.size()) {  // the last one comes when the ring ran empty
      EXPECT_GE(shown[i].atMs - shown[i - 1].atMs, kTerminalPresentEveryMs) << i;
    }
  }
  // The last presentation shows the end of the flood, once the one before is 16 ms old.
  EXPECT_GE(shown.back().atMs, 100u + 2999u);
  EXPECT_LE(shown.back().atMs, 100u + 3000u + kTerminalPresentEveryMs);
  EXPECT_EQ(shown.back().version, platform::TextScreen.version);
}

// Traffic in bursts with idle moments between them is presented every 16 ms too, not once per
// burst; a byte after a quiet spell is presented at once.
TEST_F(TerminalPresentingTest, BurstsArePresentedEvery16MsAndALoneByteAfterThemAtOnce) {
  for (uint64_t at = 100; at < 400; at += 10) sim.Arrive("abc", at);
  sim.Arrive("z", 1000);
  keys.Esc(2000);
  ASSERT_TRUE(Run());
  const auto& shown = presenter.presentations;
  ASSERT_GE(shown.size(), 4u);
  EXPECT_LE(shown[1].atMs, 104u);  // the first burst after the quiet start, at once
  size_t last = 0;
  for (size_t i = 2; i < shown.size() && shown[i].atMs < 1000; ++i) {
    EXPECT_GE(shown[i].atMs - shown[i - 1].atMs, kTerminalPresentEveryMs) << i;
    // An idle turn takes 2 virtual ms here (the key look and the wait for a byte).
    EXPECT_LE(shown[i].atMs - shown[i - 1].atMs, kTerminalPresentEveryMs + 2) << i;
    last = i;
  }
  EXPECT_LE(shown.size(), 3u + 300u / kTerminalPresentEveryMs);
  EXPECT_GE(shown[last].atMs, 393u);  // the end of the bursts shown
  // The lone byte: shown at once.
  ASSERT_EQ(last + 2, shown.size());
  EXPECT_LE(shown.back().atMs, 1001u);
  EXPECT_EQ(shown.back().version, platform::TextScreen.version);
}

// An idle turn ends in one wait for a byte or a key, at every machine speed: the loop neither
// spins nor wakes up meanwhile, a byte is shown in the millisecond it arrives and a key is
// handled in the millisecond it is typed.
TEST_F(TerminalModeTest, AnIdleTerminalSleepsUntilAByteOrAKey) {
  keys.SetIdleAdvanceMs(0);
  for (int32_t speed : {1, 4}) {
    SCOPED_TRACE(speed);
    InterfaceSettings.machineSpeed = speed;
    const uint64_t start = clock.NowMs();
    const uint64_t awaitsBefore = sim.AwaitCount();
    const uint64_t pausesBefore = sim.Pause1msCount();
    uint64_t shownAt = 0;
    for (uint64_t at = start + 1; at < start + 500; ++at) {
      clock.Schedule(at, [&, at] {
        if (shownAt == 0 && platform::CellAt(2, 9).ch == 'r') shownAt = at;
      });
    }
    sim.Arrive("r", start + 200);
    keys.Esc(start + 500);
    ASSERT_TRUE(Run());
    // The Esc is looked at once the turn it came in has waited its speed - 1 pauses.
    EXPECT_EQ(clock.NowMs(), start + 500u + static_cast<uint64_t>(speed - 1));
    EXPECT_EQ(shownAt, start + 201u);  // seen by the first check after it arrived
    // One wait up to the byte, one after it up to the Esc: the turns of the pauses of WaitByte
    // in between (speed - 1 of them after the byte) are the only other waits.
    EXPECT_LE(sim.AwaitCount() - awaitsBefore, 3u);
    EXPECT_LE(sim.Pause1msCount() - pausesBefore, 2u * static_cast<uint64_t>(speed - 1));
  }
}

}  // namespace
