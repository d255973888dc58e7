#include "modes/terminal_mode.h"

#include <string_view>

#include "modes/mode_names.h"
#include "modes/mode_port.h"
#include "modes/mode_refusal.h"
#include "platform/core/clock.h"
#include "platform/core/key_source.h"
#include "platform/core/line_events.h"
#include "platform/core/port_io.h"
#include "platform/core/screen_presenter.h"
#include "platform/core/text_screen.h"
#include "serial/uart.h"
#include "settings/interface_settings.h"
#include "toolkit/edit_number.h"
#include "toolkit/keys.h"
#include "toolkit/screen_primitives.h"

uint8_t terminalColumn = 1;
uint8_t terminalRow = 9;

namespace {

// Turns of traffic since the clock was last read.
unsigned turnsSinceClockLook = 0;
// The clock's time at the end of the last wait of a turn in which nothing was waiting (every
// such turn ends in that wait): traffic has lasted since.
uint64_t lastIdleMs = 0;

}  // namespace

void ResetTerminalModeState() {
  terminalColumn = 1;
  terminalRow = 9;
  turnsSinceClockLook = 0;
  lastIdleMs = 0;
}

namespace {

// The output area inside the frame.
constexpr int kAreaLeft = 2;
constexpr int kAreaTop = 9;
constexpr int kAreaRight = 79;
constexpr int kAreaBottom = 22;
constexpr uint8_t kColourScrollAttr = 0x1F;  // white on blue
constexpr uint8_t kMonoScrollAttr = 0x07;    // light grey on black

constexpr const char* kAddressLabel = "RS485/422 ADDRESS: ";
constexpr int kAddressColumn = 25;
constexpr int kAddressRow = 7;
constexpr int kAddressDigitsColumn = 44;

// At most two characters: a caret pair, "$" and 255, or the byte itself.
struct DisplayText {
  uint8_t chars[2];
  uint8_t length;
};

DisplayText ReceivedText(uint8_t byte) {
  if (byte < 32) return {{'^', static_cast<uint8_t>(byte + 64)}, 2};
  if (byte == 255) return {{'$', 255}, 2};
  return {{byte, 0}, 1};
}

DisplayText TypedText(uint8_t byte) {
  if (byte < 32) return {{'^', static_cast<uint8_t>(byte + 64)}, 2};
  return {{byte, 0}, 1};
}

void ScrollOutputArea() {
  const uint8_t attr = InterfaceSettings.colourScreen ? kColourScrollAttr : kMonoScrollAttr;
  platform::ScrollUpRect(kAreaLeft, kAreaTop, kAreaRight, kAreaBottom, 1, attr);
}

void ShowDisplayText(const DisplayText& text) {
  for (int i = 0; i < text.length; ++i) {
    ++terminalColumn;
    if (terminalColumn == kAreaRight + 1) {
      terminalColumn = kAreaLeft;
      if (terminalRow == kAreaBottom)
        ScrollOutputArea();
      else
        ++terminalRow;
    }
    platform::GotoXY(terminalColumn, terminalRow);
    platform::WriteChar(text.chars[i]);
  }
}

void WriteAddressLine() {
  platform::WriteAt(kAddressColumn, kAddressRow, kAddressLabel);
  platform::WriteText(RebuildNumberText(terminalAddress, 3).View());
}

uint8_t AddressByte() { return static_cast<uint8_t>((0x80 + terminalAddress) & 0xFF); }

void DrawTerminalScreen() {
  UseNormalColours();
  ClearWorkRows();
  UseHeadingColours();
  platform::WriteAt(25, 5, "QUILLMARCH TERMINAL MODE");
  WriteAddressLine();
  UseWorkAreaColours();
  DrawBox(1, 6, 80, 23, 1);
  DrawSeparator(8);
  UseHighlightColours();
  ClearRow(24);
  ClearRow(25);
  platform::WriteAt(8, 24, "ALT A to select RS485/RS422 address, then F10 sends the address");
  platform::WriteAt(20, 25, "    ESCAPE      to exit terminal mode");
  UseNormalColours();
  platform::SetWindow(1, 1, 80, 25);
}

bool PresentationDue() {
  return platform::ScreenChangedSincePresented() &&
         platform::NowMs() - platform::LastPresentedMs() >= kTerminalPresentEveryMs;
}

// When neither a byte nor a key is waiting, a change is presented at once, unless the last
// presentation is less than kTerminalPresentEveryMs old: then, as under traffic, when it is
// that old. So a lone byte shows at once, and traffic is presented every kTerminalPresentEveryMs
// whether it comes as a flood or in bursts, never once per byte or per burst. Under traffic the
// clock is read once every kTerminalTurnsPerClockLook turns, and the grid is presented in the
// middle of the traffic only once it has lasted kTerminalPresentEveryMs: a burst that is handled
// sooner is presented whole when it is, in one presentation. Returns whether the turn was idle.
bool PresentWhenDue(bool keyWaiting) {
  if (!keyWaiting && !ByteWaiting()) {
    if (PresentationDue()) platform::PresentScreen();
    return true;  // the wait that follows notes the time it ends
  }
  if (++turnsSinceClockLook < kTerminalTurnsPerClockLook) return false;
  turnsSinceClockLook = 0;
  if (platform::NowMs() - lastIdleMs >= kTerminalPresentEveryMs && PresentationDue())
    platform::PresentScreen();
  return false;
}

// A turn in which neither a byte nor a key was waiting ends by sleeping until a byte comes,
// a key is typed, or a change not yet presented is due, so that an idle terminal neither spins
// nor wakes up. The next turn then finds the byte at its first look, so each turn still waits at
// most machineSpeed ms for a byte before it looks at the keys; only the empty turns are gone.
// What was left to present is presented when it falls due, also when a byte ends the wait then.
void IdleWait() {
  const uint64_t due = platform::MsUntilPresentationDue();
  platform::PortIo().AwaitByteOrKey(due >= platform::kAwaitWithoutLimit
                                        ? platform::kAwaitWithoutLimit
                                        : static_cast<uint32_t>(due));
  lastIdleMs = platform::NowMs();  // the traffic that ended the wait starts now
  if (PresentationDue()) platform::PresentScreen();
}

void ReceiveTurn() {
  uint8_t byte = 0;
  int16_t timedOut = 0;
  WaitByte(InterfaceSettings.machineSpeed, byte, timedOut);
  if (timedOut != 0) return;
  UseHighlightColours();
  ShowDisplayText(ReceivedText(byte));
}

void SendTyped(uint8_t byte) {
  const char text = static_cast<char>(byte);
  SendText(std::string_view(&text, 1));
  UseNormalColours();
  ShowDisplayText(TypedText(byte));
}

// One key from the key source; false when it was Esc and the port is closed.
bool HandleKey() {
  KeyCode = platform::KeySourceReadChar();
  if (KeyCode == 27) {
    ClosePort();
    RestoreComVectors();
    return false;
  }
  if (KeyCode != 0) {
    SendTyped(KeyCode);
    return true;
  }
  KeyCode = platform::KeySourceReadChar();
  if (KeyCode == platform::scan::kAltA)
    EditTerminalAddress();
  else if (KeyCode == platform::scan::kF10)
    SendTyped(AddressByte());
  else if (KeyCode == platform::scan::kCtrl2)
    SendTyped(0);
  return true;
}

}  // namespace

void EditTerminalAddress() {
  WriteAddressLine();
  ShowCursor();
  EditNumber(kAddressDigitsColumn, kAddressRow, 3, terminalAddress);
  HideCursor();
}

void TerminalMode() {
  if (RefuseToStart(ReaderMode::kTerminalMode)) return;
  DrawTerminalScreen();
  platform::ModeOpensPort(kTerminalModeName, platform::PortUse::kTerminal);
  if (!OpenSettingsPort()) {
    ReportPortFailure(10, 22);
    return;
  }
  terminalColumn = 1;
  terminalRow = 9;
  turnsSinceClockLook = 0;
  lastIdleMs = platform::NowMs();
  for (;;) {
    ReceiveTurn();
    const bool keyWaiting = platform::KeySourceKeyWaiting();
    if (PresentWhenDue(keyWaiting)) IdleWait();
    if (keyWaiting && !HandleKey()) return;
  }
}
