/*
 * Turns the facts of a run and its poll statistics into a verdict, and supplies the short texts
 * that the report formats share. Judge handles a check by counting replies; for other kinds it
 * builds a row per relevant address, sorts the address into the answered, missing and lossy lists,
 * and derives the pass from those. RunExitStatus then combines that pass with the signal, port and
 * output flags.
 */
#include "capture/run_report.h"

#include <algorithm>
#include <cstdio>

namespace capture {

std::string_view RunKindName(RunKind kind) {
  switch (kind) {
    case RunKind::kSurvey:
      return "survey";
    case RunKind::kPoll:
      return "poll";
    case RunKind::kCheck:
      return "check";
  }
  return "run";
}

std::string Address3(uint8_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", address);
  return text;
}

// A check talks to one address, so only low counts for it, whatever high holds.
std::string RangeText(const RunFacts& facts) {
  if (facts.oneAddress || facts.kind == RunKind::kCheck) return Address3(facts.low);
  return Address3(facts.low) + "-" + Address3(facts.high);
}

std::string ReplyText(const CommandOutcome& command) {
  if (!command.replied) return "no reply";
  char text[64];
  std::snprintf(text, sizeof text, "reply %02X after %llu ms", command.byte,
                static_cast<unsigned long long>(command.afterMs));
  return text;
}

std::string_view OutcomeWord(int exit) {
  if (exit == 0) return "PASS";
  if (exit == 3) return "PORT FAILURE";
  if (exit > 128) return "INCOMPLETE";
  return "FAIL";
}

// The order of the tests is the precedence. Signal 2 gives 130 even when the port failed too.
// Judge stores the result, so if outputFailed is set later this has to be called again.
int RunExitStatus(const RunFacts& facts, bool passed) {
  if (!facts.complete && facts.endingSignal > 0) return 128 + facts.endingSignal;
  if (facts.portFailed) return 3;
  if (!passed || facts.outputFailed) return 1;
  return 0;
}

namespace {

// The binary search relies on expected being in ascending order.
bool Expected(const RunFacts& facts, uint8_t address) {
  return std::binary_search(facts.expected.begin(), facts.expected.end(), address);
}

void JudgeCheck(const RunFacts& facts, RunVerdict& verdict) {
  for (const CommandOutcome& command : facts.commands)
    if (command.replied) ++verdict.replied;
  // A check with nothing planned does not pass, although 0 of 0 replied.
  verdict.passed =
      facts.commandsPlanned > 0 && verdict.replied == facts.commandsPlanned && !facts.portFailed;
}

}  // namespace

RunVerdict Judge(const RunFacts& facts, const PollStatistics& statistics) {
  RunVerdict verdict;
  if (facts.kind == RunKind::kCheck) {
    JudgeCheck(facts, verdict);
    verdict.exit = RunExitStatus(facts, verdict.passed);
    return verdict;
  }
  bool lossFails = false;
  for (int a = 0; a < 128; ++a) {
    const auto address = static_cast<uint8_t>(a);
    const PollStatistics::Figures& f = statistics.Of(address);
    AddressRow row;
    row.address = address;
    row.expected = Expected(facts, address);
    row.answered = f.Answers() > 0;
    if (!row.expected && !row.answered) continue;
    // The row points into the statistics and copies nothing, so they must outlive the verdict.
    row.figures = &f;
    // 3 time-outs in 40 polls give 7.5; with no polls the division is skipped.
    row.lossPercent = f.polls == 0 ? 0.0 : 100.0 * f.timeouts / f.polls;
    // The limit is on the loss of each expected address, or of each one that answered.
    const bool limited = facts.expectGiven ? row.expected : row.answered;
    // Loss equal to the limit still passes, as only a greater one counts.
    row.lossTooHigh = limited && facts.maxLossPercent && row.lossPercent > *facts.maxLossPercent;
    row.passed = !(row.expected && !row.answered) && !row.lossTooHigh;
    if (row.answered) verdict.answered.push_back(address);
    if (row.expected && !row.answered) verdict.missing.push_back(address);
    if (row.lossTooHigh) {
      verdict.lossy.push_back(address);
      lossFails = true;
    }
    verdict.rows.push_back(row);
  }
  const bool present = facts.expectGiven ? verdict.missing.empty() : !verdict.answered.empty();
  verdict.passed = present && !lossFails && !facts.portFailed;
  verdict.exit = RunExitStatus(facts, verdict.passed);
  return verdict;
}

}  // namespace capture
