/*
 * Plays key bytes against the virtual clock in the order they were queued, not sorted by due time,
 * so a late entry at the front holds back those behind it.
 */
#include "platform/test/scripted_keys.h"

namespace platform {

uint8_t ScriptedKeys::ReadChar() {
  if (queue_.empty()) throw KeyScriptEnded{};
  if (queue_.front().atMs > clock_.NowMs()) clock_.AdvanceTo(queue_.front().atMs);
  uint8_t byte = queue_.front().byte;
  queue_.pop_front();
  readTimes_.push_back(clock_.NowMs());
  return byte;
}

bool ScriptedKeys::KeyWaiting() {
  if (queue_.empty()) throw KeyScriptEnded{};
  if (queue_.front().atMs <= clock_.NowMs()) return true;
  // The answer stays false even if this pause makes the key due; the next look finds it.
  if (idleAdvanceMs_ > 0) clock_.PauseMs(idleAdvanceMs_);
  return false;
}

void ScriptedKeys::Type(std::string_view text, uint64_t atMs) {
  for (char c : text) Char(static_cast<uint8_t>(c), atMs);
}

void ScriptedKeys::Char(uint8_t ch, uint64_t atMs) { queue_.push_back(Entry{atMs, ch}); }

void ScriptedKeys::Extended(uint8_t scanCode, uint64_t atMs) {
  queue_.push_back(Entry{atMs, 0});
  queue_.push_back(Entry{atMs, scanCode});
}

}  // namespace platform
