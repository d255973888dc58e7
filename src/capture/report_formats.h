// The texts of an unattended run: the table and its summary line for standard output, the
// progress line for a terminal on standard error, and the reports written at the end (TAP,
// JUnit XML, JSON, an HTML page) and the metrics for a textfile collector (the Prometheus text
// format), each whole.
#pragma once

#include <cstdint>
#include <string>

#include "capture/frame.h"
#include "capture/run_report.h"

namespace capture {

// The header, one row per address that answered or was expected (a check: one row per command
// sent), and the summary line.
std::string TableText(const RunReport& report);
// "survey COM1 000-127: 3 of 128 answered (001 005 127); expected missing: none; PASS".
std::string SummaryLine(const RunReport& report);

// How far a run has come, for its progress line.
struct RunProgress {
  uint64_t pollsPlanned = 0;  // 0: not counted (a poll for a time)
  uint64_t elapsedMs = 0;
  uint64_t forMs = 0;  // a poll for a time
};
// One line without its ending: "survey COM1 000-127: 45 of 256 polls, 3 answered".
std::string ProgressLine(const RunFacts& facts, const PollStatistics& statistics,
                         const RunProgress& progress);

// TAP version 13: a plan and one test line per row or command (an incomplete run or a port
// that failed ends with "Bail out!").
std::string TapReport(const RunReport& report);
// JUnit XML: one testsuite, one testcase per row or command, a failure element for each that
// failed (and an error testcase for a port that failed or a run that was ended).
std::string JunitReport(const RunReport& report);
// JSON: the run, and each row's figures with its reply times and their histogram.
std::string JsonReport(const RunReport& report);
// One self-contained HTML page: no script, nothing fetched; the run, the table, an SVG
// histogram of the reply times of each address that answered and an SVG timeline of the
// answers and time-outs of each address.
std::string HtmlReport(const RunReport& report);
// The Prometheus text format, at `nowUtc` (microseconds since the epoch, UTC).
std::string MetricsText(const RunReport& report, Micros nowUtc);

// Report kinds by the extension of their file.
enum class ReportFormat : uint8_t { kTap, kJunit, kJson, kHtml };
// ".tap", ".xml", ".json", ".html"; false for any other.
bool ReportFormatOf(std::string_view path, ReportFormat& format);
std::string ReportText(const RunReport& report, ReportFormat format);

}  // namespace capture
