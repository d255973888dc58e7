/*
 * Writes a run as TAP version 13. The test lines are collected in a string of their own, because
 * the plan line goes out ahead of them and for addresses its number is known only once they are
 * counted. The summary and the port follow as comment lines, and a run that was cut short or lost
 * its port ends with a bail-out line.
 */
#include <cstdio>

#include "capture/escaped_text.h"
#include "capture/report_formats.h"

namespace capture {

namespace {

std::string RowDescription(const RunFacts& facts, const AddressRow& row) {
  const PollStatistics::Figures& f = *row.figures;
  char text[160];
  if (!row.answered) {
    std::snprintf(text, sizeof text, "address %s expected, no answer to %u polls",
                  Address3(row.address).c_str(), f.polls);
  } else {
    std::snprintf(text, sizeof text, "address %s answered %u of %u polls, loss %.1f%%",
                  Address3(row.address).c_str(), f.Answers(), f.polls, row.lossPercent);
  }
  // The text is copied out here because the buffer is reused for the limit below.
  std::string description = text;
  if (row.lossTooHigh && row.answered) {
    std::snprintf(text, sizeof text, " (above %.1f%%)", *facts.maxLossPercent);
    description += text;
  }
  return description;
}

void AppendTest(std::string& out, int number, bool ok, std::string_view description) {
  out += ok ? "ok " : "not ok ";
  out += std::to_string(number);
  out += " - ";
  AppendTapText(out, description);
  out += '\n';
}

}  // namespace

std::string TapReport(const RunReport& report) {
  const RunFacts& facts = report.facts;
  std::string out = "TAP version 13\n";
  int number = 0;
  std::string tests;
  if (facts.kind == RunKind::kCheck) {
    for (const CommandOutcome& command : facts.commands)
      AppendTest(tests, ++number, command.replied, command.command + " " + ReplyText(command));
  } else {
    for (const AddressRow& row : report.verdict.rows)
      AppendTest(tests, ++number, row.passed, RowDescription(facts, row));
    // With no rows, one failing test stands for the range, so the plan is not 1..0.
    if (report.verdict.rows.empty())
      AppendTest(tests, ++number, false, "no address of " + RangeText(facts) + " answered");
  }
  // A check plans the commands it meant to send, not those it sent. With 5 planned and 3 sent the
  // plan says 1..5 above three tests, and a TAP reader takes the missing two as a failure.
  const size_t planned = facts.kind == RunKind::kCheck ? facts.commandsPlanned : number;
  out += "1.." + std::to_string(planned) + "\n";
  out += tests;
  out += "# ";
  AppendTapText(out, SummaryLine(report));
  out += "\n# port ";
  AppendTapText(out,
                facts.portName + " " + facts.path + " -> " + facts.device + " " + facts.settings);
  out += '\n';
  // Only one bail-out line is written, and an ending signal takes precedence over a port failure.
  if (!facts.complete) {
    out += "Bail out! ended by signal " + std::to_string(facts.endingSignal) + '\n';
  } else if (facts.portFailed) {
    out += "Bail out! ";
    AppendTapText(out, facts.portName + ": " + facts.portProblem);
    out += '\n';
  }
  return out;
}

}  // namespace capture
