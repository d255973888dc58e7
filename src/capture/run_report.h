// An unattended run as its reports tell it: what was asked (a survey, a timed poll or a command
// check, on which port, which addresses, which were expected), how it went (the per-address
// figures of the poll statistics, or each command's reply), and the verdict by the pass rules
// with the exit status. Every report format is written from this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/frame.h"
#include "capture/poll_statistics.h"

namespace capture {

enum class RunKind : uint8_t { kSurvey, kPoll, kCheck };

// "survey", "poll", "check".
std::string_view RunKindName(RunKind kind);

struct CommandOutcome {
  std::string command;  // "{00"
  bool replied = false;
  uint8_t byte = 0;
  uint64_t afterMs = 0;
};

struct RunFacts {
  RunKind kind = RunKind::kSurvey;
  Micros started = 0;  // local wall time
  Micros ended = 0;
  int32_t utcOffsetSeconds = 0;
  std::string portName = "COM1";
  std::string path;      // the device path as given (text from outside)
  std::string device;    // the device it resolves to
  std::string settings;  // "9600 8N1"
  uint8_t low = 0;       // the addresses polled; one address: low == high
  uint8_t high = 127;
  bool oneAddress = false;
  bool expectGiven = false;
  std::vector<uint8_t> expected;  // ascending, no repeats
  std::optional<double> maxLossPercent;
  size_t commandsPlanned = 0;  // a check
  std::vector<CommandOutcome> commands;
  bool complete = true;  // not ended by a signal
  int endingSignal = 0;
  bool portFailed = false;    // could not be opened, gone 30 s in a row or gone at the end
  std::string portProblem;    // why, in a few words
  bool outputFailed = false;  // a report or the metrics could not be written
};

// One row of the table: an address that answered or was expected.
struct AddressRow {
  uint8_t address = 0;
  bool expected = false;
  bool answered = false;
  double lossPercent = 0;  // time-outs / polls; 0 with no polls
  bool lossTooHigh = false;
  bool passed = true;  // what fails it: expected and silent, or its loss above the limit
  const PollStatistics::Figures* figures = nullptr;
};

struct RunVerdict {
  std::vector<AddressRow> rows;  // ascending by address
  std::vector<uint8_t> answered;
  std::vector<uint8_t> missing;  // expected, never answered
  std::vector<uint8_t> lossy;    // loss above --max-loss, where it applies
  size_t replied = 0;            // a check: commands that got a byte
  bool passed = false;
  int exit = 0;
};

// The pass rules: without expected addresses a survey or poll passes when any address answered,
// with them when every expected address answered; an address that answers unexpectedly never
// fails it; the loss limit applies to each expected (else each answering) address. A check
// passes when every command it sends got a reply byte.
RunVerdict Judge(const RunFacts& facts, const PollStatistics& statistics);

// The highest that applies: 128 + the ending signal, 3 for the port, 1 for a run that did not
// pass or a report that could not be written, 0.
int RunExitStatus(const RunFacts& facts, bool passed);

struct RunReport {
  const RunFacts& facts;
  const PollStatistics& statistics;
  RunVerdict verdict;
};

// The address as three digits, "005".
std::string Address3(uint8_t address);
// "000-127", or "005" for one address.
std::string RangeText(const RunFacts& facts);
// "reply 06 after 12 ms" or "no reply".
std::string ReplyText(const CommandOutcome& command);
// "PASS", "FAIL", "PORT FAILURE" or "INCOMPLETE", by the exit status.
std::string_view OutcomeWord(int exit);

}  // namespace capture
