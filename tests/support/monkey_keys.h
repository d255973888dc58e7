// A monkey at the keyboard: a key source that makes up the next key when it is read, weighted
// toward the keys of the screen it sees on the grid, and that answers a look for a waiting key
// with a probability. It keeps a model of WaitKey: from the bytes it hands out while every flag
// is down (WaitKey clears them, then reads) it knows which one flag each WaitKey must leave
// raised, and it checks that flag wherever the console can be watched: at every read, every
// look for a key, and whatever other point the test reports (pauses, bytes sent).
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/core/key_source.h"
#include "platform/test/virtual_clock.h"

// The screens the monkey tells apart, from the headings and prompts on the grid.
enum class MonkeyScreen : uint8_t {
  kMainMenu,
  kSettings,
  kContinuousMenu,
  kContinuousRoutine,
  kHardwareTest,
  kPollCurrent,
  kPollAll,
  kPollHold,
  kTerminal,
  kTerminalAddress,
  kSerialPage,
  kProgrammingPage,
  kCommandPrompt,
  kPortFailure,
  kOther,
  kCount,
};

MonkeyScreen ScreenOnGrid();
const char* MonkeyScreenName(MonkeyScreen screen);

// A broken invariant: the run stops at the first one.
struct MonkeyViolation {
  std::string what;
};

// A small deterministic generator, the same on every standard library.
class MonkeyRandom {
 public:
  explicit MonkeyRandom(uint64_t seed) : engine_(seed) {}
  // 0 to n - 1.
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : engine_() % n; }
  bool Chance(double p) { return static_cast<double>(engine_() >> 11) * 0x1.0p-53 < p; }

 private:
  std::mt19937_64 engine_;
};

class MonkeyKeys : public platform::KeySourceDevice {
 public:
  MonkeyKeys(platform::VirtualClock& clock, uint64_t seed, uint64_t budget);

  // Makes up the next key (or hands out the scan code of the last one); once the budget is
  // used, the read ends the run with platform::KeyScriptEnded.
  uint8_t ReadChar() override;
  bool KeyWaiting() override;

  // Runs at every read (atRead true, before the byte is made up) and every look for a key.
  void OnObserve(std::function<void(bool atRead)> observe) { observe_ = std::move(observe); }
  // The flag check of a point where the console is between two WaitKey calls.
  void CheckFlags(bool atRead);
  // A fresh program: no WaitKey has run yet.
  void StartProgram();

  uint64_t KeysPressed() const { return keys_; }
  uint64_t WaitKeyReturns() const { return waitKeyReturns_; }
  const std::vector<uint64_t>& KeysPerScreen() const { return perScreen_; }
  // The last keys with the screen each was pressed on, oldest first.
  std::string RecentKeys() const;

 private:
  enum class WaitKeyState : uint8_t { kNoneYet, kReading, kReturned };
  struct Pressed {
    MonkeyScreen screen;
    bool extended;
    uint8_t code;
  };

  void Fail(const std::string& what) const;
  Pressed MakeUpKey(MonkeyScreen screen);
  void ModelWaitKeyRead(uint8_t byte);
  void ThinkTime();

  platform::VirtualClock& clock_;
  MonkeyRandom random_;
  uint64_t budget_;
  uint64_t keys_ = 0;
  uint64_t waitKeyReturns_ = 0;
  bool scanPending_ = false;
  uint8_t pendingScan_ = 0;
  bool announced_ = false;  // a look said yes; the key has not been read yet
  // The WaitKey model.
  WaitKeyState state_ = WaitKeyState::kNoneYet;
  bool awaitingScan_ = false;  // WaitKey read a 0; the scan code comes next
  int expectedFlag_ = -1;      // byte offset in TKeyFlags of the flag the last WaitKey raised
  std::function<void(bool)> observe_;
  std::vector<uint64_t> perScreen_;
  std::vector<Pressed> recent_;
  size_t recentNext_ = 0;
};
