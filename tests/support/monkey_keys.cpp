/*
 * Feeds the console random keys weighted by the screen it shows, and checks the key flags against
 * a model of WaitKey as it goes. The console drives everything through KeyWaiting and ReadChar:
 * both check the flags left by the previous key, and ReadChar then recognises the screen, draws a
 * key and moves the model on. A run stops by exception, KeyScriptEnded when the key budget is
 * spent or MonkeyViolation when a check fails. StartProgram must come before each new start of the
 * console within a run.
 */
#include "support/monkey_keys.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "platform/core/text_screen.h"
#include "platform/test/scripted_keys.h"
#include "support/key_model.h"
#include "toolkit/keys.h"

namespace {

using platform::RowText;

// Takes the column first, while RowText takes the row first.
bool At(int column, int row, std::string_view text) {
  return RowText(row, column, static_cast<int>(text.size())) == text;
}

bool RowHas(int row, std::string_view text) {
  return RowText(row).find(text) != std::string_view::npos;
}

// The position alone is not enough: the cursor must also have its underline shape to count as
// being on the row.
bool CursorOnRow(int row) {
  return platform::TextScreen.cursorShape == platform::CursorShape::Underline &&
         platform::TextScreen.cursorY == row;
}

// What the monkey can press.
enum Kind : uint8_t {
  kUp,
  kDown,
  kLeft,
  kRight,
  kEnter,
  kEsc,
  kF1,
  kF2,
  kF10,
  kFOther,  // F3 to F9
  kShiftF,  // Shift-F1 to Shift-F7
  kDigit,
  kBackspace,
  kHome,
  kPgUp,
  kOtherNamed,  // End, PgDn, Ins, Del
  kAltA,
  kLetter,       // letters, digits, blank and punctuation
  kControl,      // Ctrl-A to Ctrl-_ but Backspace, Enter and Esc
  kHighChar,     // characters 128 to 255
  kOddExtended,  // 0 and any scan code
  kKindCount,
};

using Weights = std::array<uint16_t, kKindCount>;

// clang-format off
//                                 Up  Dn  Lf  Rt  En Esc  F1  F2 F10  Fo  SF  Dg  Bs  Hm  PU  On  AA Let Ctl  Hi Odd
constexpr Weights kMenuKeys       {44, 64,  2,  2, 48,  1,  4,  2,  2,  2,  2,  6,  2,  2,  2,  2,  2,  6,  2,  2,  2};
// Weights are relative shares, not percentages. These add up to 194, so F1 with 50 comes about
// once in four keys. No table holds a 0, which keeps every kind of key possible on every screen.
constexpr Weights kSettingsKeys   {28, 40,  2,  2,  8,  8, 50,  4,  2,  2,  2, 16,  6,  8,  4,  2,  1,  4,  1,  2,  2};
constexpr Weights kSubMenuKeys    {50, 60,  2,  2, 50,  8,  4,  2,  2,  2,  2,  4,  2,  2,  2,  2,  2,  6,  2,  2,  2};
constexpr Weights kAnyKey         {10, 10,  4,  4, 20,  5, 10,  4,  4,  4,  5, 10,  4,  4,  4,  4,  5, 20,  5,  5,  5};
constexpr Weights kPollKeys       {10, 10,  2,  2, 20,  6, 40,  4,  4, 10, 10, 20,  4,  2,  2,  2,  2, 40, 10, 10, 10};
constexpr Weights kHoldKeys       {10,  4,  2,  2, 20, 16, 70,  4,  4,  4, 10, 20,  4,  2,  2,  2,  2, 30,  4, 10, 10};
constexpr Weights kTerminalKeys   { 6,  6,  2,  2, 20,  6,  4,  2, 12,  6,  4, 20,  8,  4,  2,  2, 12, 60, 10, 10,  6};
constexpr Weights kNumberKeys     {10, 10,  2,  2, 24, 10,  8,  8,  2,  2,  4, 60, 16, 12, 10,  4,  1, 10,  2,  4,  4};
constexpr Weights kPageKeys       {16, 16,  2,  2,  6,  4, 12, 12, 10, 60, 48,  4,  2,  2,  2,  2,  1,  6,  1,  2,  2};
// clang-format on

const Weights& WeightsFor(MonkeyScreen screen) {
  switch (screen) {
    case MonkeyScreen::kMainMenu:
      return kMenuKeys;
    case MonkeyScreen::kSettings:
      return kSettingsKeys;
    case MonkeyScreen::kContinuousMenu:
      return kSubMenuKeys;
    case MonkeyScreen::kPollCurrent:
    case MonkeyScreen::kPollAll:
      return kPollKeys;
    case MonkeyScreen::kPollHold:
      return kHoldKeys;
    case MonkeyScreen::kTerminal:
      return kTerminalKeys;
    case MonkeyScreen::kTerminalAddress:
    case MonkeyScreen::kCommandPrompt:
      return kNumberKeys;
    case MonkeyScreen::kSerialPage:
    case MonkeyScreen::kProgrammingPage:
      return kPageKeys;
    // Continuous routines, the hardware test, a port failure and unrecognised screens share the
    // broad mix.
    default:
      return kAnyKey;
  }
}

// How often a look for a waiting key finds one.
double WaitingChance(MonkeyScreen screen) {
  switch (screen) {
    case MonkeyScreen::kPollCurrent:
    case MonkeyScreen::kPollAll:
      // At 0.3 a key takes on average about 3.3 looks, so some 2.3 of them find nothing and each
      // of those moves the clock by a millisecond.
      return 0.3;
    case MonkeyScreen::kTerminal:
      return 0.25;
    default:
      return 0.5;
  }
}

constexpr std::string_view kLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-+/*=?!$#";
constexpr uint8_t kOtherNamedScans[] = {platform::scan::kEnd, platform::scan::kPgDn,
                                        platform::scan::kIns, platform::scan::kDel};

constexpr size_t kRecentKeys = 24;

}  // namespace

MonkeyScreen ScreenOnGrid() {
  // Tested first, so a failure message decides the screen even if a title below also matches.
  if (At(10, 10, "Comm port failure") || At(10, 22, "Comm port failure"))
    return MonkeyScreen::kPortFailure;
  if (At(33, 5, "MAIN MENU")) return MonkeyScreen::kMainMenu;
  if (At(25, 6, "CURRENT INTERFACE SETTINGS")) return MonkeyScreen::kSettings;
  if (At(30, 5, "CONTINUOUS TESTS")) return MonkeyScreen::kContinuousMenu;
  if (At(27, 5, "CONTINUOUS TEST ROUTINES")) return MonkeyScreen::kContinuousRoutine;
  if (At(31, 5, "HARDWARE TEST")) return MonkeyScreen::kHardwareTest;
  if (RowHas(5, "QUILLMARCH POLLING ROUTINE")) {
    // Hold is tested before the two poll modes are told apart, so a held display gives kPollHold
    // in either of them.
    if (RowHas(25, "Display on Hold")) return MonkeyScreen::kPollHold;
    return RowHas(5, "ADDRESSES") ? MonkeyScreen::kPollAll : MonkeyScreen::kPollCurrent;
  }
  if (At(25, 5, "QUILLMARCH TERMINAL MODE"))
    return CursorOnRow(7) ? MonkeyScreen::kTerminalAddress : MonkeyScreen::kTerminal;
  const bool serial = At(28, 5, "SERIAL COMMAND TESTS");
  if (serial || At(25, 5, "PROGRAMMING COMMAND TESTS")) {
    // The prompt shares its title with the page it belongs to; only the cursor on row 22 tells
    // them apart.
    if (CursorOnRow(22)) return MonkeyScreen::kCommandPrompt;
    return serial ? MonkeyScreen::kSerialPage : MonkeyScreen::kProgrammingPage;
  }
  return MonkeyScreen::kOther;
}

const char* MonkeyScreenName(MonkeyScreen screen) {
  static const char* const kNames[] = {
      "main menu",          "settings screen",     "continuous tests menu",
      "continuous routine", "hardware test",       "poll current address",
      "poll all addresses", "poll hold",           "terminal mode",
      "terminal address",   "serial command page", "programming command page",
      "command prompt",     "port failure",        "other",
  };
  // Catches a missing name but not a wrong order: the names must follow the order of MonkeyScreen,
  // whose values index them.
  static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(MonkeyScreen::kCount));
  return kNames[static_cast<size_t>(screen)];
}

MonkeyKeys::MonkeyKeys(platform::VirtualClock& clock, uint64_t seed, uint64_t budget)
    : clock_(clock),
      random_(seed),
      budget_(budget),
      perScreen_(static_cast<size_t>(MonkeyScreen::kCount)),
      recent_(kRecentKeys) {}

// Forgets the half-delivered key and the WaitKey model, but keeps the key count, the recent keys
// and the random sequence, so one budget spans several program starts.
void MonkeyKeys::StartProgram() {
  state_ = WaitKeyState::kNoneYet;
  awaitingScan_ = false;
  expectedFlag_ = -1;
  scanPending_ = false;
  announced_ = false;
}

void MonkeyKeys::Fail(const std::string& what) const { throw MonkeyViolation{what}; }

// At most one flag may be up. What else is allowed depends on how far the model has followed
// WaitKey, and on whether the console is reading a key or only looking for one.
void MonkeyKeys::CheckFlags(bool atRead) {
  const int count = RaisedKeyFlagCount();
  if (count > 1) Fail(std::to_string(count) + " key flags raised at once");
  switch (state_) {
    case WaitKeyState::kNoneYet:
      if (count != 0) Fail("a key flag raised before any WaitKey");
      break;
    case WaitKeyState::kReading:
      // Only WaitKey's own next read may come while it is still at work.
      if (!atRead)
        Fail(awaitingScan_ ? "WaitKey returned between a 0 and its scan code"
             : count == 0  ? "WaitKey returned with no flag raised"
                           : "WaitKey returned on a key it must refuse");
      if (count != 0) Fail("a key flag raised while WaitKey was still reading");
      break;
    case WaitKeyState::kReturned:
      if (count == 1 && FirstRaisedKeyFlag() != expectedFlag_)
        Fail("WaitKey raised flag " + std::to_string(FirstRaisedKeyFlag()) +
             ", its key names flag " + std::to_string(expectedFlag_));
      // Flags may go down only on the way into a read, since WaitKey clears them before it asks
      // for its next key.
      if (count == 0 && !atRead) Fail("the key flags were cleared outside WaitKey");
      break;
  }
}

// Follows WaitKey byte by byte. For F1, the 0 sets awaitingScan_ and the next byte, 59, becomes
// KeyCode 128 and the flag f1Pressed. A plain character 128 names that same flag, because
// characters and KeyCodes share one range.
void MonkeyKeys::ModelWaitKeyRead(uint8_t byte) {
  uint8_t keyCode;
  if (awaitingScan_) {
    awaitingScan_ = false;
    keyCode = ModelKeyCodeOfScan(byte);
  } else if (byte == 0) {
    awaitingScan_ = true;
    state_ = WaitKeyState::kReading;
    return;
  } else {
    keyCode = byte == 27 ? 147 : byte == 13 ? 138 : byte;
  }
  expectedFlag_ = ModelFlagForKeyCode(keyCode);
  // A refused key, such as KeyCode 200, raises no flag, so WaitKey has to read again before it may
  // return.
  state_ = expectedFlag_ < 0 ? WaitKeyState::kReading : WaitKeyState::kReturned;
  if (expectedFlag_ >= 0) ++waitKeyReturns_;
}

// About 70 keys in 100 come at once, 25 after 1 to 100 ms and 5 after 100 ms to some 3 seconds.
void MonkeyKeys::ThinkTime() {
  const uint64_t roll = random_.Below(100);
  uint64_t ms = 0;
  if (roll >= 95)
    ms = 100 + random_.Below(3000);
  else if (roll >= 70)
    ms = 1 + random_.Below(100);
  if (ms > 0) clock_.AdvanceTo(clock_.NowMs() + ms);
}

MonkeyKeys::Pressed MonkeyKeys::MakeUpKey(MonkeyScreen screen) {
  const Weights& weights = WeightsFor(screen);
  uint64_t total = 0;
  for (uint16_t w : weights) total += w;
  // The roll walks along the weights until it falls inside one. On the main menu a roll of 50
  // loses 44 for Up, and the remaining 6 is below 64, so Down is pressed. A roll below the total
  // cannot run past the last kind.
  uint64_t roll = random_.Below(total);
  int kind = 0;
  while (roll >= weights[kind]) roll -= weights[kind++];
  auto extended = [&](uint8_t scan) { return Pressed{screen, true, scan}; };
  auto plain = [&](uint8_t ch) { return Pressed{screen, false, ch}; };
  switch (kind) {
    case kUp:
      return extended(platform::scan::kUp);
    case kDown:
      return extended(platform::scan::kDown);
    case kLeft:
      return extended(platform::scan::kLeft);
    case kRight:
      return extended(platform::scan::kRight);
    case kEnter:
      return plain(13);
    case kEsc:
      return plain(27);
    case kF1:
      return extended(platform::scan::kF1);
    case kF2:
      return extended(platform::scan::kF1 + 1);
    case kF10:
      return extended(platform::scan::kF10);
    case kFOther:
      // F3 to F9 are reached by counting up from F1, which relies on their scan codes being
      // consecutive.
      return extended(static_cast<uint8_t>(platform::scan::kF1 + 2 + random_.Below(7)));
    case kShiftF:
      return extended(static_cast<uint8_t>(platform::scan::kShiftF1 + random_.Below(7)));
    case kDigit:
      return plain(static_cast<uint8_t>('0' + random_.Below(10)));
    case kBackspace:
      return plain(8);
    case kHome:
      return extended(platform::scan::kHome);
    case kPgUp:
      return extended(platform::scan::kPgUp);
    case kOtherNamed:
      // The 4 must match the size of kOtherNamedScans.
      return extended(kOtherNamedScans[random_.Below(4)]);
    case kAltA:
      return extended(platform::scan::kAltA);
    case kLetter:
      return plain(static_cast<uint8_t>(kLetters[random_.Below(kLetters.size())]));
    case kControl: {
      uint8_t ch = static_cast<uint8_t>(1 + random_.Below(31));
      // These three have kinds of their own, so they fold into Ctrl-A, which thus comes up for 4
      // of the 31 values.
      if (ch == 8 || ch == 13 || ch == 27) ch = 1;
      return plain(ch);
    }
    case kHighChar:
      return plain(static_cast<uint8_t>(128 + random_.Below(128)));
    default:
      return extended(static_cast<uint8_t>(1 + random_.Below(255)));
  }
}

uint8_t MonkeyKeys::ReadChar() {
  if (observe_) observe_(true);
  CheckFlags(true);
  // With a flag still up, the read comes from code other than WaitKey, and the model must not take
  // the byte as its own.
  const bool inWaitKey = RaisedKeyFlagCount() == 0;
  uint8_t byte;
  // The second half of an extended key goes out before the budget is looked at, so the script
  // never ends between a 0 and its scan code.
  if (scanPending_) {
    scanPending_ = false;
    byte = pendingScan_;
  } else {
    if (keys_ >= budget_) throw platform::KeyScriptEnded{};
    // A key that KeyWaiting has announced is already there, so no time may pass before it is read.
    if (!announced_) ThinkTime();
    announced_ = false;
    const MonkeyScreen screen = ScreenOnGrid();
    const Pressed key = MakeUpKey(screen);
    ++keys_;
    ++perScreen_[static_cast<size_t>(screen)];
    recent_[recentNext_] = key;
    recentNext_ = (recentNext_ + 1) % kRecentKeys;
    if (key.extended) {
      scanPending_ = true;
      pendingScan_ = key.code;
      byte = 0;
    } else {
      byte = key.code;
    }
  }
  if (inWaitKey) ModelWaitKeyRead(byte);
  return byte;
}

bool MonkeyKeys::KeyWaiting() {
  if (observe_) observe_(false);
  CheckFlags(false);
  // Once a key is announced, or half read, each further look must say yes until ReadChar takes it.
  if (scanPending_ || announced_) return true;
  // Thrown here as well, so that a loop which only looks for keys also ends with the budget.
  if (keys_ >= budget_) throw platform::KeyScriptEnded{};
  if (random_.Chance(WaitingChance(ScreenOnGrid()))) {
    announced_ = true;
    return true;
  }
  // A look that finds nothing lets a millisecond go by, so that loops which never pause
  // still see the line's bytes arrive.
  clock_.AdvanceTo(clock_.NowMs() + 1);
  return false;
}

std::string MonkeyKeys::RecentKeys() const {
  std::string text;
  const size_t shown = keys_ < kRecentKeys ? static_cast<size_t>(keys_) : kRecentKeys;
  for (size_t i = 0; i < shown; ++i) {
    // Starts at the oldest key kept. After 30 keys recentNext_ is 6 and all 24 slots are shown
    // from slot 6; after 5 keys it is 5 and they are shown from slot 0. Adding kRecentKeys first
    // keeps the unsigned subtraction from wrapping.
    const Pressed& key = recent_[(recentNext_ + kRecentKeys - shown + i) % kRecentKeys];
    char line[96];
    std::snprintf(line, sizeof line, "  %s %3u on the %s\n", key.extended ? "0 +" : "   ", key.code,
                  MonkeyScreenName(key.screen));
    text += line;
  }
  return text;
}
