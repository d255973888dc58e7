/*
 * Holds the plain text views of a run and the choice between report formats. TableText writes a
 * line per address or command and closes with SummaryLine, which gives the run's counts and
 * outcome in one line. ProgressLine works from the live statistics instead of a verdict, so it can
 * be asked before the run has been judged. ReportFormatOf maps a file name to a format, and
 * ReportText passes the report to that format's writer.
 */
#include <cstdio>

#include "capture/poll_statistics.h"
#include "capture/report_formats.h"

namespace capture {

namespace {

// The column widths match the format in AppendRow; change the two together.
constexpr const char* kHeader =
    "addr  polls  data  empty  timeouts  loss%  p50_ms  p95_ms  max_ms\n";

std::string Ms(Micros micros) {
  std::string text;
  AppendMilliseconds(text, micros);
  return text;
}

std::string Percent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

void AppendRow(std::string& out, const AddressRow& row) {
  const PollStatistics::Figures& f = *row.figures;
  // Without reply times the three time columns show "-", and no rank is taken from an empty set.
  const bool times = f.replyTimes.Count() > 0;
  const std::string p50 = times ? Ms(f.replyTimes.MedianTimesTwo() / 2) : "-";
  const std::string p95 = times ? Ms(f.replyTimes.NearestRank(95)) : "-";
  const std::string max = times ? Ms(f.replyTimes.Max()) : "-";
  char line[256];
  // The widths are minimums: a count with more digits pushes the rest of its row to the right
  // instead of being cut.
  std::snprintf(line, sizeof line, "%-4s  %5u  %4u  %5u  %8u  %5s  %6s  %6s  %6s\n",
                Address3(row.address).c_str(), f.polls, f.data, f.empty, f.timeouts,
                Percent(row.lossPercent).c_str(), p50.c_str(), p95.c_str(), max.c_str());
  out += line;
}

void AppendCommandRow(std::string& out, const CommandOutcome& command) {
  out += command.command + "  " + ReplyText(command) + "\n";
}

// An empty list gives "none", so the summary never ends a label with nothing after it.
std::string AddressList(const std::vector<uint8_t>& addresses) {
  if (addresses.empty()) return "none";
  std::string list;
  for (uint8_t a : addresses) {
    if (!list.empty()) list += ' ';
    list += Address3(a);
  }
  return list;
}

}  // namespace

// A poll reads, for example, "poll COM1 000-127: 2 of 128 answered (005 007); expected missing:
// none; PASS". The loss part appears only when a limit was given, the port and signal parts only
// when they apply, and the outcome word comes last.
std::string SummaryLine(const RunReport& report) {
  const RunFacts& facts = report.facts;
  const RunVerdict& verdict = report.verdict;
  std::string line(RunKindName(facts.kind));
  line += ' ' + facts.portName + ' ' + RangeText(facts) + ": ";
  char counts[96];
  if (facts.kind == RunKind::kCheck) {
    std::snprintf(counts, sizeof counts, "%zu of %zu commands replied", verdict.replied,
                  facts.commandsPlanned);
    line += counts;
  } else {
    // Both ends of the range are polled, hence the 1 added: 0 to 127 is 128 addresses. The bytes
    // are widened to int before the subtraction.
    const int polled = facts.oneAddress ? 1 : facts.high - facts.low + 1;
    std::snprintf(counts, sizeof counts, "%zu of %d answered", verdict.answered.size(), polled);
    line += counts;
    line += " (" + AddressList(verdict.answered) +
            "); expected missing: " + AddressList(verdict.missing);
    if (facts.maxLossPercent)
      line += "; loss above " + Percent(*facts.maxLossPercent) + "%: " + AddressList(verdict.lossy);
  }
  if (facts.portFailed) line += "; port: " + facts.portProblem;
  if (!facts.complete) line += "; ended by signal " + std::to_string(facts.endingSignal);
  line += "; ";
  line += OutcomeWord(verdict.exit);
  return line;
}

std::string TableText(const RunReport& report) {
  std::string out;
  if (report.facts.kind == RunKind::kCheck) {
    for (const CommandOutcome& command : report.facts.commands) AppendCommandRow(out, command);
  } else {
    out += kHeader;
    for (const AddressRow& row : report.verdict.rows) AppendRow(out, row);
  }
  out += SummaryLine(report);
  out += '\n';
  return out;
}

std::string ProgressLine(const RunFacts& facts, const PollStatistics& statistics,
                         const RunProgress& progress) {
  std::string line(RunKindName(facts.kind));
  line += ' ' + facts.portName + ' ' + RangeText(facts) + ": ";
  char text[128];
  if (facts.kind == RunKind::kCheck) {
    std::snprintf(text, sizeof text, "%zu of %zu commands sent", facts.commands.size(),
                  facts.commandsPlanned);
    return line + text;
  }
  uint64_t polls = 0;
  int answered = 0;
  // The loop covers each value an address byte can take, whatever range was asked for. The counter
  // is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int a = 0; a < 256; ++a) {
    const PollStatistics::Figures& f = statistics.Of(static_cast<uint8_t>(a));
    polls += f.polls;
    if (f.Answers() > 0) ++answered;
  }
  // A planned number of polls selects the counting form; 0 means the run is bounded by time.
  // Seconds are whole, so 2900 ms shows as 2.
  if (progress.pollsPlanned > 0)
    std::snprintf(text, sizeof text, "%llu of %llu polls, %d answered",
                  static_cast<unsigned long long>(polls),
                  static_cast<unsigned long long>(progress.pollsPlanned), answered);
  else
    std::snprintf(text, sizeof text, "%llu polls in %llu of %llu s, %d answered",
                  static_cast<unsigned long long>(polls),
                  static_cast<unsigned long long>(progress.elapsedMs / 1000),
                  static_cast<unsigned long long>(progress.forMs / 1000), answered);
  return line + text;
}

// Returns false and leaves format untouched when no extension matches. The comparison is
// case-sensitive.
bool ReportFormatOf(std::string_view path, ReportFormat& format) {
  struct Extension {
    std::string_view text;
    ReportFormat format;
  };
  static constexpr Extension kExtensions[] = {{".tap", ReportFormat::kTap},
                                              {".xml", ReportFormat::kJunit},
                                              {".json", ReportFormat::kJson},
                                              {".html", ReportFormat::kHtml}};
  for (const Extension& e : kExtensions) {
    // The extension needs a name in front of it: ".json" fails the size test and "out/.json" fails
    // on the slash. The size test must come first, since the subtractions after it would wrap on a
    // shorter path.
    if (path.size() > e.text.size() && path.substr(path.size() - e.text.size()) == e.text &&
        path[path.size() - e.text.size() - 1] != '/') {
      format = e.format;
      return true;
    }
  }
  return false;
}

std::string ReportText(const RunReport& report, ReportFormat format) {
  switch (format) {
    case ReportFormat::kTap:
      return TapReport(report);
    case ReportFormat::kJunit:
      return JunitReport(report);
    case ReportFormat::kJson:
      return JsonReport(report);
    case ReportFormat::kHtml:
      return HtmlReport(report);
  }
  return {};
}

}  // namespace capture
