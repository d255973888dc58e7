// The monkey: a seeded stream of random keys, weighted toward each screen's own keys, through
// start-up, every menu item and every screen, while a scripted reader on the line answers,
// stays silent or sends garbage, switching at random. Invariants are checked at every key read
// and look, every pause and every byte sent: exactly the one flag of the last WaitKey's key,
// no port open and the serial vectors back while the main menu or the settings screen waits,
// the title rows as the menu drew them, every setting inside its table. Exit Program starts the
// console afresh (with the file Save Settings left) until the key budget is used.
//
//   QM_MONKEY_SEED=<n>   the seed (default 1); a failure prints it
//   QM_MONKEY_KEYS=<n>   the key budget (default 200000)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/clock.h"
#include "platform/core/key_source.h"
#include "platform/core/text_screen.h"
#include "platform/test/scripted_keys.h"
#include "platform/test/sim_uart.h"
#include "serial/command_frame.h"
#include "serial/uart.h"
#include "settings/interface_settings.h"
#include "shell/startup.h"
#include "support/console_fixture.h"
#include "support/console_state.h"
#include "support/monkey_keys.h"

namespace {

constexpr uint64_t kDefaultSeed = 1;
constexpr uint64_t kDefaultKeys = 200000;

uint64_t FromEnvironment(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::strtoull(text, nullptr, 0);
}

// The bound clock: every pause is a point to watch the console at.
class WatchedClock : public platform::ClockDevice {
 public:
  WatchedClock(platform::VirtualClock& clock, std::function<void()> watch)
      : clock_(clock), watch_(std::move(watch)) {}
  void PauseMs(uint32_t ms) override {
    watch_();
    clock_.PauseMs(ms);
  }
  uint64_t NowMs() override { return clock_.NowMs(); }

 private:
  platform::VirtualClock& clock_;
  std::function<void()> watch_;
};

// The reader at the far end: cuts what the console sends into addressed frames (to STX ...
// ETX), plain commands (to CR) and ACKs, and answers as its mood of the moment says.
class MonkeyReader {
 public:
  enum class Mood : uint8_t { kAnswers, kSilent, kGarbage };

  MonkeyReader(platform::SimUart& sim, platform::VirtualClock& clock, uint64_t seed,
               std::function<void()> watch)
      : sim_(sim), clock_(clock), random_(seed), watch_(std::move(watch)) {
    sim_.SetResponder([this](uint8_t byte, uint64_t atMs) { Take(byte, atMs); });
  }

  // Now and then, while the console looks for keys, a burst of noise on the line.
  void Idle() {
    if (mood_ == Mood::kGarbage && random_.Chance(0.02)) Garbage(clock_.NowMs());
  }
  uint64_t Frames() const { return frames_; }
  uint64_t Polls() const { return polls_; }

 private:
  void Take(uint8_t byte, uint64_t atMs) {
    watch_();
    if (frame_.empty() && byte == kAck) return;
    frame_ += static_cast<char>(byte);
    const bool addressed = frame_.size() >= 2 && frame_[1] == static_cast<char>(kStx);
    if (addressed && byte == kEtx) {
      Answer(true, atMs);
    } else if (!addressed && byte == kCr) {
      Answer(false, atMs);
    } else if (frame_.size() > 300) {
      frame_.clear();
    } else if (mood_ == Mood::kGarbage && random_.Chance(0.05)) {
      Garbage(atMs);  // terminal mode's single bytes get noise back
    }
  }

  void Answer(bool addressed, uint64_t atMs) {
    ++frames_;
    const std::string text = addressed ? frame_.substr(2, frame_.size() - 3) : std::string();
    const char addressByte = frame_[0];
    frame_.clear();
    if (random_.Chance(0.08)) mood_ = static_cast<Mood>(random_.Below(3));
    switch (mood_) {
      case Mood::kSilent:
        return;
      case Mood::kGarbage:
        Garbage(atMs);
        return;
      case Mood::kAnswers:
        break;
    }
    if (!addressed) return;  // the plain form awaits no reply
    std::string reply;
    if (text == "?") {
      ++polls_;
      reply = {addressByte, static_cast<char>(kStx)};
      if (random_.Chance(0.5)) {
        reply += '\0';
      } else {
        for (uint64_t n = 1 + random_.Below(30); n > 0; --n)
          reply += static_cast<char>(32 + random_.Below(95));
      }
      reply += static_cast<char>(kEtx);
    } else {
      reply = std::string(1, static_cast<char>(kAck));
    }
    Send(reply, atMs + random_.Below(20), random_.Chance(0.2) ? random_.Below(5) : 0);
  }

  void Garbage(uint64_t atMs) {
    std::string bytes;
    for (uint64_t n = random_.Below(40); n > 0; --n) bytes += static_cast<char>(random_.Below(256));
    Send(bytes, atMs + random_.Below(200), random_.Below(20));
  }

  void Send(const std::string& bytes, uint64_t atMs, uint64_t gapMs) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const uint64_t at = atMs + i * gapMs;
      if (at <= clock_.NowMs())
        sim_.Arrive(bytes.substr(i, 1));
      else
        sim_.Arrive(bytes.substr(i, 1), at);
    }
  }

  platform::SimUart& sim_;
  platform::VirtualClock& clock_;
  MonkeyRandom random_;
  std::function<void()> watch_;
  Mood mood_ = Mood::kAnswers;
  std::string frame_;
  uint64_t frames_ = 0;
  uint64_t polls_ = 0;
};

class MonkeyTest : public ConsoleTest {
 protected:
  void Violated(const std::string& what) { throw MonkeyViolation{what}; }

  bool PortsClosed() const {
    return !sim.IsOpen(1) && !sim.IsOpen(2) && sim.Ier(1) == 0 && sim.Ier(2) == 0 &&
           !UartPort.portOpen && sim.IrqMasked(3) && sim.IrqMasked(4) && sim.InterruptsEnabled();
  }

  bool VectorsRestored() {
    return sim.GetVector(0x0B) == platform::SimUart::InitialVector(0x0B) &&
           sim.GetVector(0x0C) == platform::SimUart::InitialVector(0x0C);
  }

  bool SettingsInRange() const {
    const TInterfaceSettings& s = InterfaceSettings;
    return s.baudIndex >= 1 && s.baudIndex <= kBaudRateCount && s.parityIndex >= 1 &&
           s.parityIndex <= kParityCount && s.dataBitsIndex >= 1 &&
           s.dataBitsIndex <= kDataBitsCount && s.stopBitsIndex >= 1 &&
           s.stopBitsIndex <= kStopBitsCount && s.commPort >= 1 && s.commPort <= 2 &&
           s.unitAddress >= 0 && s.unitAddress <= 999 && s.pollingDelay >= 0 &&
           s.pollingDelay <= 9999 && s.pollTimeout >= 0 && s.pollTimeout <= 9999 &&
           s.machineSpeed >= 1 && s.machineSpeed <= 9 && s.pollRange >= 1 &&
           s.pollRange <= kPollRangeCount && (ProtocolOn() || ProtocolOff());
  }

  // After Exit Program: blanks in the attribute the program started with, the cursor shown.
  bool ScreenGivenBack(uint8_t startingAttr) const {
    const platform::TextScreenState& grid = platform::TextScreen;
    for (const auto& row : grid.cells)
      for (const platform::ScreenCell& cell : row)
        if (cell.ch != ' ' || cell.attr != startingAttr) return false;
    return grid.attr == startingAttr && grid.cursorShape == platform::CursorShape::Underline;
  }

  std::string TitleRows() const { return Row(1) + Row(2) + Row(3); }

  // Between two keys, wherever the console can be watched.
  void Watch(bool atRead) {
    monkey->CheckFlags(atRead);
    if (!title.empty() && TitleRows() != title) Violated("the title rows were changed");
  }

  // At every read and look for a key.
  void Observe(bool atRead) {
    Watch(atRead);
    if (!atRead) reader->Idle();
    if (!atRead) return;
    const MonkeyScreen screen = ScreenOnGrid();
    const bool menu = platform::RowText(5, 33, 9) == "MAIN MENU";
    const bool settings = platform::RowText(6, 25, 26) == "CURRENT INTERFACE SETTINGS";
    if ((menu || settings) && !PortsClosed())
      Violated(std::string("a port is open while the ") + (menu ? "main menu" : "settings screen") +
               " waits for a key");
    if (!menu || screen != MonkeyScreen::kMainMenu) return;
    if (!VectorsRestored()) Violated("the serial vectors are not back at the main menu");
    const platform::TextScreenState& grid = platform::TextScreen;
    if (grid.winLeft != 1 || grid.winTop != 1 || grid.winRight != 80 || grid.winBottom != 25)
      Violated("the main menu waits with a text window smaller than the screen");
    if (grid.cursorShape != platform::CursorShape::Hidden)
      Violated("the main menu waits with the cursor shown");
    if (!SettingsInRange()) Violated("a setting outside its table at the main menu");
    if (title.empty()) title = TitleRows();
    // Now and then the serial card goes missing, and comes back.
    if (cardMissing ? random.Chance(0.1) : random.Chance(0.002)) {
      cardMissing = !cardMissing;
      sim.SetPresent(!cardMissing);
    }
  }

  std::string Screen() const {
    std::string text;
    for (int row = 1; row <= 25; ++row) {
      std::string line = Row(row);
      for (char& c : line)
        if (static_cast<uint8_t>(c) < 32 || static_cast<uint8_t>(c) >= 127) c = '.';
      text += "  |" + line + "|\n";
    }
    return text;
  }

  MonkeyKeys* monkey = nullptr;
  MonkeyReader* reader = nullptr;
  MonkeyRandom random{0};
  std::string title;
  bool cardMissing = false;
};

TEST_F(MonkeyTest, RandomKeysThroughEveryScreenKeepTheInvariants) {
  const uint64_t seed = FromEnvironment("QM_MONKEY_SEED", kDefaultSeed);
  const uint64_t budget = FromEnvironment("QM_MONKEY_KEYS", kDefaultKeys);
  random = MonkeyRandom(seed ^ 0x5EED);
  MonkeyKeys keysOfTheMonkey(clock, seed, budget);
  monkey = &keysOfTheMonkey;
  MonkeyReader line(sim, clock, seed + 1, [this] { Watch(false); });
  reader = &line;
  WatchedClock watchedClock(clock, [this] { Watch(false); });
  keysOfTheMonkey.OnObserve([this](bool atRead) { Observe(atRead); });
  platform::BindKeySource(&keysOfTheMonkey);
  platform::BindClock(&watchedClock);

  const auto started = std::chrono::steady_clock::now();
  uint64_t programs = 0;
  std::string failure;
  try {
    for (;;) {
      ++programs;
      keysOfTheMonkey.StartProgram();
      title.clear();
      const uint8_t startingAttr = platform::TextScreen.attr;
      try {
        RunConsole();
      } catch (const platform::ProgramEnded& ended) {
        if (ended.exitCode != 0)
          throw MonkeyViolation{"the program ended with exit code " +
                                std::to_string(ended.exitCode) + ": " + ended.report};
        if (!ScreenGivenBack(startingAttr))
          throw MonkeyViolation{
              "Exit Program left the screen other than cleared in the "
              "starting attribute with the cursor shown"};
      }
      ResetConsoleState();  // a fresh program; the hardware and QUILLMAR.CFG stay
    }
  } catch (const platform::KeyScriptEnded&) {
  } catch (const MonkeyViolation& violation) {
    failure = violation.what;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (!failure.empty()) {
    ADD_FAILURE() << "monkey: " << failure << "\n  at key " << keysOfTheMonkey.KeysPressed()
                  << ", virtual time " << clock.NowMs() << " ms, program run " << programs
                  << "\n  replay: QM_MONKEY_SEED=" << seed
                  << " QM_MONKEY_KEYS=" << keysOfTheMonkey.KeysPressed() << "\n  the last keys:\n"
                  << keysOfTheMonkey.RecentKeys() << "  the screen:\n"
                  << Screen();
    return;
  }
  // The run had a budget only when it ran out; it ran out at the budget.
  EXPECT_EQ(keysOfTheMonkey.KeysPressed(), budget);

  std::printf(
      "monkey: seed %llu, %llu keys in %.2f s (%.0f keys/s), %llu program runs, "
      "%llu WaitKey returns, %llu frames, %llu polls answered, %.0f virtual s\n",
      static_cast<unsigned long long>(seed),
      static_cast<unsigned long long>(keysOfTheMonkey.KeysPressed()), seconds,
      static_cast<double>(keysOfTheMonkey.KeysPressed()) / seconds,
      static_cast<unsigned long long>(programs),
      static_cast<unsigned long long>(keysOfTheMonkey.WaitKeyReturns()),
      static_cast<unsigned long long>(line.Frames()), static_cast<unsigned long long>(line.Polls()),
      static_cast<double>(clock.NowMs()) / 1000.0);
  const std::vector<uint64_t>& perScreen = keysOfTheMonkey.KeysPerScreen();
  for (size_t i = 0; i < perScreen.size(); ++i)
    std::printf("  %8llu keys on the %s\n", static_cast<unsigned long long>(perScreen[i]),
                MonkeyScreenName(static_cast<MonkeyScreen>(i)));
  // A run of the default size reaches every screen and leaves the program more than once.
  if (budget >= kDefaultKeys) {
    for (size_t i = 0; i < perScreen.size(); ++i) {
      const auto screen = static_cast<MonkeyScreen>(i);
      if (screen == MonkeyScreen::kOther) continue;
      EXPECT_GT(perScreen[i], 0u) << "no key on the " << MonkeyScreenName(screen);
    }
    EXPECT_GT(programs, 1u);
    EXPECT_TRUE(std::filesystem::exists(directory + "/QUILLMAR.CFG")) << "Save Settings never ran";
  }
}

}  // namespace
