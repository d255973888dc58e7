/*
 * Writes a run as JUnit XML with one suite. Cases first turns the run into a flat list of named
 * cases, since the counts of tests, failures and errors belong in the opening tags, ahead of the
 * cases themselves. JunitReport then writes the suite's attributes, the run's facts as properties,
 * one testcase per entry, and the plain text table as system-out. Values reach the XML through
 * Attribute or AppendMarkupText, which take care of the markup characters.
 */
#include <cstdio>

#include "capture/civil_time.h"
#include "capture/escaped_text.h"
#include "capture/report_formats.h"

namespace capture {

namespace {

// The failure text decides the result: error only picks the element's name and the counter, and
// has no effect while failure is empty.
struct Case {
  std::string name;
  std::string failure;  // empty: passed
  bool error = false;   // an error element instead of a failure
  double seconds = 0;
};

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

std::vector<Case> Cases(const RunReport& report) {
  const RunFacts& facts = report.facts;
  std::vector<Case> cases;
  if (facts.kind == RunKind::kCheck) {
    for (const CommandOutcome& command : facts.commands) {
      Case c{"command " + command.command, command.replied ? "" : "no reply", false,
             static_cast<double>(command.afterMs) / 1000.0};
      cases.push_back(std::move(c));
    }
    // Commands that were planned but have no outcome still get a case, named by position because
    // their text is not known here. With 5 planned and 3 recorded, "command 4" and "command 5" are
    // added as not sent.
    for (size_t i = facts.commands.size(); i < facts.commandsPlanned; ++i)
      cases.push_back(Case{"command " + std::to_string(i + 1), "not sent", false, 0});
  } else {
    for (const AddressRow& row : report.verdict.rows) {
      Case c{"address " + Address3(row.address), "", false, 0};
      char text[96];
      // Silence is tested first, because a silent address has also lost its polls and may be over
      // the limit as well. Judge keeps a silent row only when the address was expected, so the
      // message holds.
      if (!row.answered) {
        c.failure = "expected, did not answer";
      } else if (row.lossTooHigh) {
        // Judge sets lossTooHigh only when a limit was given, so maxLossPercent has a value here.
        std::snprintf(text, sizeof text, "loss %.1f%% above %.1f%%", row.lossPercent,
                      *facts.maxLossPercent);
        c.failure = text;
      }
      // The case's time is the median reply time. The divisor is 2e6 because the figure is twice
      // the median in microseconds: 24000 gives 0.012 s. Without replies it stays 0.
      if (row.figures->replyTimes.Count() > 0)
        c.seconds = static_cast<double>(row.figures->replyTimes.MedianTimesTwo()) / 2e6;
      cases.push_back(std::move(c));
    }
    // With no rows the suite would hold no address case at all, so one failing case stands for the
    // whole range.
    if (report.verdict.rows.empty())
      cases.push_back(Case{"any address of " + RangeText(facts), "no address answered"});
  }
  // Port trouble and an ending signal are reported as errors beside the other cases, not in place
  // of them.
  if (facts.portFailed) cases.push_back(Case{"port " + facts.portName, facts.portProblem, true});
  if (!facts.complete)
    cases.push_back(
        Case{"run complete", "ended by signal " + std::to_string(facts.endingSignal), true});
  return cases;
}

void Attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  AppendMarkupText(out, value);
  out += '"';
}

void Property(std::string& out, std::string_view name, std::string_view value) {
  out += "      <property";
  Attribute(out, "name", name);
  Attribute(out, "value", value);
  out += "/>\n";
}

}  // namespace

std::string JunitReport(const RunReport& report) {
  const RunFacts& facts = report.facts;
  const std::vector<Case> cases = Cases(report);
  size_t failures = 0, errors = 0;
  for (const Case& c : cases) {
    if (c.failure.empty()) continue;
    // The conditional yields the variable itself, so the increment lands on one of the two
    // counters.
    ++(c.error ? errors : failures);
  }
  const std::string suite =
      std::string(RunKindName(facts.kind)) + " " + facts.portName + " " + RangeText(facts);
  const std::string time = Seconds(static_cast<double>(facts.ended - facts.started) / 1e6);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
  Attribute(out, "name", "quillmar");
  Attribute(out, "tests", std::to_string(cases.size()));
  Attribute(out, "failures", std::to_string(failures));
  Attribute(out, "errors", std::to_string(errors));
  Attribute(out, "time", time);
  out += ">\n  <testsuite";
  Attribute(out, "name", suite);
  Attribute(out, "tests", std::to_string(cases.size()));
  Attribute(out, "failures", std::to_string(failures));
  Attribute(out, "errors", std::to_string(errors));
  Attribute(out, "skipped", "0");
  std::string started;
  AppendRfc3339(started, facts.started, facts.utcOffsetSeconds);
  Attribute(out, "timestamp", started);
  Attribute(out, "time", time);
  out += ">\n    <properties>\n";
  Property(out, "port", facts.portName);
  Property(out, "path", facts.path);
  Property(out, "device", facts.device);
  Property(out, "settings", facts.settings);
  Property(out, "complete", facts.complete ? "true" : "false");
  Property(out, "exit", std::to_string(report.verdict.exit));
  out += "    </properties>\n";
  const std::string classname = "quillmar." + std::string(RunKindName(facts.kind));
  for (const Case& c : cases) {
    out += "    <testcase";
    Attribute(out, "classname", classname);
    Attribute(out, "name", c.name);
    Attribute(out, "time", Seconds(c.seconds));
    if (c.failure.empty()) {
      out += "/>\n";
      continue;
    }
    out += ">\n      <";
    out += c.error ? "error" : "failure";
    Attribute(out, "message", c.failure);
    out += "/>\n    </testcase>\n";
  }
  out += "    <system-out>";
  const std::string table = TableText(report);
  // Lines are escaped one by one and the line breaks added outside the escaping. The table ends in
  // a line break, so at reaches its size and no blank line follows; a last line without one would
  // still be written.
  for (size_t at = 0, end; at < table.size(); at = end + 1) {
    end = table.find('\n', at);
    if (end == std::string::npos) end = table.size();
    AppendMarkupText(out, std::string_view(table).substr(at, end - at));
    out += '\n';
  }
  out += "</system-out>\n  </testsuite>\n</testsuites>\n";
  return out;
}

}  // namespace capture
