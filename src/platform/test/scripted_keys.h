// A scripted key source for tests: keys in the BIOS form, each due at a virtual time. A
// blocking read, or a look for a waiting key, with nothing left in the script ends the run
// (KeyScriptEnded): a screen that would wait for a key that never comes is where a flow ends.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/core/key_source.h"
#include "platform/test/virtual_clock.h"

namespace platform {

struct KeyScriptEnded {};

class ScriptedKeys : public KeySourceDevice {
 public:
  explicit ScriptedKeys(VirtualClock& clock) : clock_(clock) {}

  uint8_t ReadChar() override;
  bool KeyWaiting() override;

  // Ordinary characters, typed at once (or at `atMs`).
  void Type(std::string_view text, uint64_t atMs = 0);
  void Char(uint8_t ch, uint64_t atMs = 0);
  // An extended key: 0 and then its scan code.
  void Extended(uint8_t scanCode, uint64_t atMs = 0);
  void Enter(uint64_t atMs = 0) { Char(13, atMs); }
  void Esc(uint64_t atMs = 0) { Char(27, atMs); }
  void Up(uint64_t atMs = 0) { Extended(scan::kUp, atMs); }
  void Down(uint64_t atMs = 0) { Extended(scan::kDown, atMs); }
  void F(int n, uint64_t atMs = 0) { Extended(static_cast<uint8_t>(scan::kF1 + n - 1), atMs); }
  void ShiftF(int n, uint64_t atMs = 0) {
    Extended(static_cast<uint8_t>(scan::kShiftF1 + n - 1), atMs);
  }

  // A look for a waiting key that finds none advances the virtual clock by this much, so that
  // loops which never pause (terminal mode) still see time pass. 0 by default.
  void SetIdleAdvanceMs(uint32_t ms) { idleAdvanceMs_ = ms; }

  size_t Pending() const { return queue_.size(); }
  // Virtual time of every read so far (a read that had to wait is stamped when it returned).
  const std::vector<uint64_t>& ReadTimes() const { return readTimes_; }
  void Clear() { queue_.clear(); }

 private:
  struct Entry {
    uint64_t atMs;
    uint8_t byte;
  };
  VirtualClock& clock_;
  std::deque<Entry> queue_;
  std::vector<uint64_t> readTimes_;
  uint32_t idleAdvanceMs_ = 0;
};

}  // namespace platform
