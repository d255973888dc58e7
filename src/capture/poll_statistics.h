// The figures of one poll mode, address by address, as its counters count them: polls, data
// packets, empty packets, time-outs, and the reply times from the poll frame's last byte written
// to its reply's ETX read; and the collisions seen on the line meanwhile. They end as the
// "# poll summary" block of the capture and as the statistics CSV.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture/answer_timeline.h"
#include "capture/frame.h"
#include "capture/reply_buckets.h"
#include "capture/reply_times.h"

namespace capture {

class PollStatistics {
 public:
  struct Figures {
    bool polled = false;  // the address took part
    uint32_t polls = 0, data = 0, empty = 0, timeouts = 0;
    ReplyTimes replyTimes;
    ReplyBuckets buckets;
    bool answeredLast = false;  // its last poll got a packet
    uint32_t Answers() const { return data + empty; }
  };

  // Empty, the figures starting at `start`.
  void Reset(Micros start = 0);
  void Poll(uint8_t address);
  // `replyTime` is the time from the poll to its reply's ETX, when known and not negative;
  // `time` when the reply was counted.
  void Reply(uint8_t address, ReplyOutcome outcome, std::optional<Micros> replyTime,
             Micros time = 0);
  void Collision() { ++collisions_; }

  const Figures& Of(uint8_t address) const { return figures_[address]; }
  uint64_t Collisions() const { return collisions_; }
  const AnswerTimeline& Timeline() const { return timeline_; }

  // "# poll summary: MODE", one "# a=001 polls=N data=N empty=N timeouts=N reply_ms=A/B/C"
  // line per address polled, and "# collisions: N".
  void AppendSummary(std::string& out, std::string_view mode) const;
  // The CSV: a header and one line per address polled.
  std::string Csv() const;

 private:
  Figures& Touch(uint8_t address);

  std::array<Figures, 256> figures_;
  uint64_t collisions_ = 0;
  AnswerTimeline timeline_;
};

// Milliseconds with two decimals from microseconds, rounded: 20125 gives "20.13".
void AppendMilliseconds(std::string& out, Micros micros);
// The same from twice the microseconds (a median of an even count).
void AppendHalfMilliseconds(std::string& out, Micros twiceMicros);

}  // namespace capture
