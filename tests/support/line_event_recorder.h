// A recorder of the line events the logic publishes (bound for its lifetime), with the state of
// the simulated port at each, for flows that check them against the screen.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/line_events.h"
#include "platform/test/sim_uart.h"

// Entries at one index of modes, uses and opensBeforeMode belong to one mode start, while polls
// and replies pair up poll by poll. The port is held by reference and must outlive the recorder.
class LineEventRecorder : public platform::LineEventSink {
 public:
  struct Counted {
    uint8_t address;
    platform::ReplyOutcome outcome;
    size_t bytes;
    bool operator==(const Counted&) const = default;
  };
  explicit LineEventRecorder(const platform::SimUart& sim) : sim_(sim) {
    platform::BindLineEvents(this);
  }
  // Unbinds outright instead of bringing back an earlier sink, so recorders must not be nested.
  ~LineEventRecorder() override { platform::BindLineEvents(nullptr); }
  void ModeOpensPort(std::string_view mode, platform::PortUse use) override {
    modes.emplace_back(mode);
    uses.push_back(use);
    opensBeforeMode.push_back(sim_.OpenCount());
  }
  void PollSent(uint8_t address) override { polls.push_back(address); }
  void ReplyCounted(uint8_t address, platform::ReplyOutcome outcome, size_t bytes) override {
    // With two replies counted, the third poll must already be there: 2 + 1 = 3. A mismatch fails
    // the test but recording goes on.
    EXPECT_EQ(replies.size() + 1, polls.size()) << "one count for each poll, after it";
    replies.push_back({address, outcome, bytes});
  }
  void PollModeEnded() override {
    ++ends;
    // A snapshot, so a reply counted after the end shows as replies.size() above this number.
    repliesAtEnd = replies.size();
    openAtEnd = sim_.IsOpen();
  }
  size_t Count(platform::ReplyOutcome outcome) const {
    size_t n = 0;
    for (const Counted& c : replies) n += c.outcome == outcome;
    return n;
  }

  std::vector<std::string> modes;
  std::vector<platform::PortUse> uses;
  std::vector<int> opensBeforeMode;
  std::vector<uint8_t> polls;
  std::vector<Counted> replies;
  int ends = 0;
  size_t repliesAtEnd = 0;
  bool openAtEnd = false;

 private:
  const platform::SimUart& sim_;
};
