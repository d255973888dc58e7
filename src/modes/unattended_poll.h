// The unattended polls, run without a terminal: a survey of a range of addresses in round-robin
// passes, and a poll of a range or of one address for a time or a number of cycles. Each runs
// the poll cycle of the poll modes on the UART driver, always in the addressed form and with the
// 485/422 handling of the line on, whatever the protocol setting says; the screen is written as
// the poll modes write it and not presented, and no key is looked for.
#pragma once

#include <cstdint>

enum class PollRunKind : uint8_t { kSurvey, kTimedPoll };

struct PollRunPlan {
  PollRunKind kind = PollRunKind::kSurvey;
  bool oneAddress = false;  // Poll Mode - Current Address at `low`; else every address in turn
  uint8_t low = 0;
  uint8_t high = 127;
  uint32_t passes = 2;  // a survey: polls of every address of the range
  uint64_t forMs = 0;   // a timed poll: no cycle starts once this long has passed (0: none)
  uint64_t cycles = 0;  // a timed poll: this many polls (0: no count)
};

enum class RunEnd : uint8_t { kDone, kPortFailed };

// Takes the port, polls as the plan says, gives the port back. kPortFailed when the port could
// not be opened; nothing was sent then.
RunEnd RunUnattendedPoll(const PollRunPlan& plan);

// The mode names the record of the line gives these runs.
inline constexpr const char* kSurveyName = "Bus Survey";
