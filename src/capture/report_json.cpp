/*
 * Writes a run as one JSON object, built front to back by appending to a single string. JsonReport
 * puts down the run's facts, then hands the judged rows, and for a check the commands, to
 * AppendList, which calls one appender per item. Names, paths and other free text go through
 * AppendJsonString, while numbers, booleans and fixed words are written directly. Commas and
 * brackets are part of the literals, so each piece must leave the string where the next literal
 * fits.
 */
#include <cstdio>

#include "capture/civil_time.h"
#include "capture/escaped_text.h"
#include "capture/report_formats.h"

namespace capture {

namespace {

std::string Ms(Micros micros) {
  std::string text;
  AppendMilliseconds(text, micros);
  return text;
}

// With no reply times the four keys stay and hold null, so a reader finds the same shape either
// way and no minimum or rank is asked of an empty set.
void AppendReplyMs(std::string& out, const ReplyTimes& times) {
  if (times.Count() == 0) {
    out += "{\"min\": null, \"p50\": null, \"p95\": null, \"max\": null}";
    return;
  }
  out += "{\"min\": " + Ms(times.Min()) + ", \"p50\": " + Ms(times.MedianTimesTwo() / 2) +
         ", \"p95\": " + Ms(times.NearestRank(95)) + ", \"max\": " + Ms(times.Max()) + "}";
}

void AppendHistogram(std::string& out, const ReplyBuckets& buckets) {
  out += '[';
  for (size_t i = 0; i < ReplyBuckets::kBuckets; ++i) {
    if (i > 0) out += ", ";
    out += "{\"le_ms\": ";
    // An index past the last bound is the open-ended bucket. JSON has no number for infinity, so
    // its bound is the string "+Inf".
    out += i < ReplyBuckets::kBoundsMs.size() ? std::to_string(ReplyBuckets::kBoundsMs[i])
                                              : std::string("\"+Inf\"");
    out += ", \"count\": " + std::to_string(buckets.UpTo(i)) + "}";
  }
  out += ']';
}

void AppendAddress(std::string& out, const AddressRow& row) {
  const PollStatistics::Figures& f = *row.figures;
  char text[256];
  // Only numbers and booleans pass through the fixed buffer, and four ten-digit counts still fit.
  // The text ends at the reply_ms key, whose value the next call must append.
  std::snprintf(text, sizeof text,
                "{\"address\": %d, \"expected\": %s, \"passed\": %s, \"polls\": %u, \"data\": %u, "
                "\"empty\": %u, \"timeouts\": %u, \"loss_percent\": %.1f, \"reply_ms\": ",
                row.address, row.expected ? "true" : "false", row.passed ? "true" : "false",
                f.polls, f.data, f.empty, f.timeouts, row.lossPercent);
  out += text;
  AppendReplyMs(out, f.replyTimes);
  out += ", \"histogram\": ";
  AppendHistogram(out, f.buckets);
  out += '}';
}

void AppendCommand(std::string& out, const CommandOutcome& command) {
  out += "{\"command\": ";
  AppendJsonString(out, command.command);
  char text[64];
  // Both formats carry the object's closing brace. Byte 6 after 12 ms ends as "reply": "06",
  // "after_ms": 12; without a reply after_ms is still written.
  if (command.replied)
    std::snprintf(text, sizeof text, ", \"reply\": \"%02X\", \"after_ms\": %llu}", command.byte,
                  static_cast<unsigned long long>(command.afterMs));
  else
    std::snprintf(text, sizeof text, ", \"reply\": null, \"after_ms\": %llu}",
                  static_cast<unsigned long long>(command.afterMs));
  out += text;
}

template <typename T, typename F>
void AppendList(std::string& out, const std::vector<T>& items, F&& append) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    append(out, items[i]);
  }
  out += items.empty() ? "]" : "\n  ]";
}

}  // namespace

std::string JsonReport(const RunReport& report) {
  const RunFacts& facts = report.facts;
  std::string out = "{\n  \"kind\": \"";
  out += RunKindName(facts.kind);
  out += "\",\n  \"started\": \"";
  AppendRfc3339(out, facts.started, facts.utcOffsetSeconds);
  out += "\",\n  \"ended\": \"";
  AppendRfc3339(out, facts.ended, facts.utcOffsetSeconds);
  out += "\",\n  \"port\": {\"name\": ";
  AppendJsonString(out, facts.portName);
  out += ", \"path\": ";
  AppendJsonString(out, facts.path);
  out += ", \"device\": ";
  AppendJsonString(out, facts.device);
  out += ", \"settings\": ";
  AppendJsonString(out, facts.settings);
  out += "},\n  \"range\": [" + std::to_string(facts.low) + ", " + std::to_string(facts.high) +
         "],\n  \"expected\": ";
  // null says that no expected addresses were given, which a reader can tell apart from an empty
  // list.
  if (facts.expectGiven) {
    out += '[';
    for (size_t i = 0; i < facts.expected.size(); ++i)
      out += (i > 0 ? ", " : "") + std::to_string(facts.expected[i]);
    out += ']';
  } else {
    out += "null";
  }
  out += ",\n  \"complete\": ";
  out += facts.complete ? "true" : "false";
  out += ",\n  \"exit\": " + std::to_string(report.verdict.exit);
  out += ",\n  \"passed\": ";
  out += report.verdict.passed ? "true" : "false";
  if (facts.portFailed) {
    out += ",\n  \"port_problem\": ";
    AppendJsonString(out, facts.portProblem);
  }
  out += ",\n  \"addresses\": ";
  AppendList(out, report.verdict.rows, AppendAddress);
  // Judge makes no rows for a check, so there addresses is [] and the results stand in this list.
  if (facts.kind == RunKind::kCheck) {
    out += ",\n  \"commands\": ";
    AppendList(out, facts.commands, AppendCommand);
  }
  out += "\n}\n";
  return out;
}

}  // namespace capture
