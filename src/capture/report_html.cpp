/*
 * Builds the whole report page in one string, from the head down to the closing tags. HtmlReport
 * sets the order and picks the sections by the kind of run; the helpers append their part to the
 * same string and keep no state. Text from the report goes through Escaped, mostly by way of Cell,
 * while fixed markup and formatted numbers are appended directly. The charts are inline SVG with
 * positions worked out here in whole pixels.
 */
#include <algorithm>
#include <cstdio>

#include "capture/civil_time.h"
#include "capture/escaped_text.h"
#include "capture/report_formats.h"

namespace capture {

namespace {

// Appended to the page unescaped. The class names must match those written by the functions below:
// l, pass, fail and charts.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222}"
    "table{border-collapse:collapse;margin:.5em 0}"
    "td,th{border:1px solid #bbb;padding:.2em .6em;text-align:right}"
    "th{background:#eee}td.l,th.l{text-align:left}"
    ".pass{color:#161}.fail{color:#b11}"
    ".charts svg{margin:0 1em 1em 0;border:1px solid #ddd}"
    "text{font-family:sans-serif;font-size:10px}";

std::string Escaped(std::string_view text) {
  std::string out;
  AppendMarkupText(out, text);
  return out;
}

std::string Ms(Micros micros) {
  std::string text;
  AppendMilliseconds(text, micros);
  return text;
}

// Escapes the text itself, so callers pass it raw; escaping it beforehand would show entities on
// the page. Cells that need the pass or fail class are written out by their callers.
void Cell(std::string& out, std::string_view text, bool left = false) {
  out += left ? "<td class=\"l\">" : "<td>";
  out += Escaped(text);
  out += "</td>";
}

void RunTable(std::string& out, const RunReport& report) {
  const RunFacts& facts = report.facts;
  std::string started, ended;
  AppendRfc3339(started, facts.started, facts.utcOffsetSeconds);
  AppendRfc3339(ended, facts.ended, facts.utcOffsetSeconds);
  // An expectation that was given but lists no address leaves the cell blank, which keeps it apart
  // from "none given".
  std::string expected = facts.expectGiven ? "" : "none given";
  for (uint8_t a : facts.expected) {
    if (!expected.empty()) expected += ' ';
    expected += Address3(a);
  }
  const std::pair<const char*, std::string> rows[] = {
      {"port", facts.portName},
      {"path", facts.path},
      {"device", facts.device},
      {"settings", facts.settings},
      {"addresses", RangeText(facts)},
      {"expected", expected},
      {"started", started},
      {"ended", ended},
      {"complete", facts.complete ? "yes" : "no"},
      {"exit status", std::to_string(report.verdict.exit)},
  };
  out += "<table>";
  for (const auto& [name, value] : rows) {
    out += "<tr><th class=\"l\">";
    out += name;
    out += "</th>";
    Cell(out, value, true);
    out += "</tr>";
  }
  out += "</table>\n";
}

void AddressTable(std::string& out, const RunReport& report) {
  out += "<h2>Addresses</h2>\n<table><tr>";
  for (const char* h : {"addr", "polls", "data", "empty", "timeouts", "loss%", "p50_ms", "p95_ms",
                        "max_ms", "result"})
    out += std::string("<th>") + h + "</th>";
  out += "</tr>\n";
  for (const AddressRow& row : report.verdict.rows) {
    const PollStatistics::Figures& f = *row.figures;
    // The time columns show "-" when no reply time was recorded, since the percentiles of an empty
    // set are 0.
    const bool times = f.replyTimes.Count() > 0;
    char loss[32];
    std::snprintf(loss, sizeof loss, "%.1f", row.lossPercent);
    out += "<tr>";
    Cell(out, Address3(row.address));
    for (uint32_t n : {f.polls, f.data, f.empty, f.timeouts}) Cell(out, std::to_string(n));
    Cell(out, loss);
    // Halving may drop half a microsecond, but that never changes the two decimals: 40249 / 2 is
    // 20124 and shows as 20.12, just as the unhalved value does in the poll summary.
    Cell(out, times ? Ms(f.replyTimes.MedianTimesTwo() / 2) : "-");
    Cell(out, times ? Ms(f.replyTimes.NearestRank(95)) : "-");
    Cell(out, times ? Ms(f.replyTimes.Max()) : "-");
    out += row.passed ? "<td class=\"pass\">ok</td>" : "<td class=\"fail\">failed</td>";
    out += "</tr>\n";
  }
  out += "</table>\n";
}

void CommandTable(std::string& out, const RunReport& report) {
  out +=
      "<h2>Commands</h2>\n<table><tr><th class=\"l\">command</th><th>reply</th>"
      "<th>after ms</th></tr>\n";
  for (const CommandOutcome& c : report.facts.commands) {
    char reply[8];
    std::snprintf(reply, sizeof reply, "%02X", c.byte);
    out += "<tr>";
    Cell(out, c.command, true);
    // The reply byte is shown only if there was a reply; otherwise the cell says "none", so that a
    // leftover value is not taken for an answer.
    if (c.replied)
      Cell(out, reply);
    else
      out += "<td class=\"fail\">none</td>";
    Cell(out, std::to_string(c.afterMs));
    out += "</tr>\n";
  }
  out += "</table>\n";
}

// Bars of the replies in each bucket.
void Histogram(std::string& out, const AddressRow& row) {
  const ReplyBuckets& b = row.figures->buckets;
  constexpr int kBar = 28, kHeight = 100, kTop = 18, kLeft = 8;
  // Starts at 1 so that the division below never has a zero divisor, even if the replies had no
  // usable time and all buckets are 0.
  uint64_t most = 1;
  for (size_t i = 0; i < ReplyBuckets::kBuckets; ++i) most = std::max(most, b.In(i));
  const int width = kLeft * 2 + kBar * static_cast<int>(ReplyBuckets::kBuckets);
  // Holds one piece of markup at a time. snprintf cuts what does not fit, which would leave broken
  // markup, so a longer piece needs a larger buffer.
  char text[256];
  std::snprintf(text, sizeof text,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\">"
                "<text x=\"%d\" y=\"12\">address %s: %llu replies</text>",
                width, kTop + kHeight + 30, kLeft, Address3(row.address).c_str(),
                static_cast<unsigned long long>(b.Count()));
  out += text;
  for (size_t i = 0; i < ReplyBuckets::kBuckets; ++i) {
    // The fullest bucket gets the full 100 pixels and the others their share, rounded down: 3
    // against a most of 4 is 75 high, while 1 against 200 is 0. The title element still gives the
    // exact count.
    const int h =
        static_cast<int>(static_cast<double>(b.In(i)) * kHeight / static_cast<double>(most));
    const int x = kLeft + kBar * static_cast<int>(i);
    // The last bucket has no upper bound, so its index must not be used on kBoundsMs.
    const std::string label = i < ReplyBuckets::kBoundsMs.size()
                                  ? std::to_string(ReplyBuckets::kBoundsMs[i])
                                  : std::string("more");
    // SVG's y grows downwards, so a bar starts at the base line, 118, less its height: one of 75
    // starts at 43.
    std::snprintf(text, sizeof text,
                  "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#3a7\">"
                  "<title>%llu</title></rect>"
                  "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">%s</text>",
                  x + 2, kTop + kHeight - h, kBar - 4, h, static_cast<unsigned long long>(b.In(i)),
                  x + kBar / 2, kTop + kHeight + 12, label.c_str());
    out += text;
  }
  std::snprintf(text, sizeof text, "<text x=\"%d\" y=\"%d\">reply time, ms (up to)</text></svg>\n",
                kLeft, kTop + kHeight + 26);
  out += text;
}

// The order of the tests matters: once the first has failed, at least one count is not zero, so a
// zero in one means that the bin holds only the other.
const char* BinColour(const AnswerTimeline::Bin& bin) {
  if (bin.answered == 0 && bin.timeouts == 0) return "#eee";
  if (bin.timeouts == 0) return "#2a2";
  if (bin.answered == 0) return "#c22";
  return "#e90";
}

// One strip per row: each bin green (answered), red (timed out), orange (both), grey (no poll).
void Timeline(std::string& out, const RunReport& report) {
  const AnswerTimeline& timeline = report.statistics.Timeline();
  // At least one bin is drawn, so a run without any outcome still gets a grey strip for each row.
  const size_t bins = std::max<size_t>(timeline.BinCount(), 1);
  constexpr int kLabel = 40, kRow = 14, kBinWidth = 3;
  const int width = kLabel + static_cast<int>(bins) * kBinWidth + 10;
  // The 30 pixels beyond the rows leave room for the 4 above the first strip and for the time axis
  // below the last: two rows give a height of 58, with the axis text at y 46.
  const int height = static_cast<int>(report.verdict.rows.size()) * kRow + 30;
  char text[256];
  std::snprintf(text, sizeof text,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\">", width,
                height);
  out += text;
  int y = 4;
  for (const AddressRow& row : report.verdict.rows) {
    std::snprintf(text, sizeof text, "<text x=\"0\" y=\"%d\">%s</text>", y + 10,
                  Address3(row.address).c_str());
    out += text;
    const std::vector<AnswerTimeline::Bin>& of = timeline.Of(row.address);
    for (size_t i = 0; i < bins; ++i) {
      // An address can have fewer bins than the whole timeline; the rest are drawn as empty ones,
      // so that all strips are equally long.
      const AnswerTimeline::Bin bin = i < of.size() ? of[i] : AnswerTimeline::Bin{};
      std::snprintf(
          text, sizeof text, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>",
          kLabel + static_cast<int>(i) * kBinWidth, y, kBinWidth, kRow - 3, BinColour(bin));
      out += text;
    }
    y += kRow;
  }
  // The axis ends where the last bin ends, which can be later than the last outcome: 60 bins of
  // 500000 us give 30.00 s.
  const double seconds = static_cast<double>(timeline.Width()) * static_cast<double>(bins) / 1e6;
  std::snprintf(text, sizeof text,
                "<text x=\"%d\" y=\"%d\">0 s</text>"
                "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%.2f s</text></svg>\n",
                kLabel, y + 14, width - 2, y + 14, seconds);
  out += text;
}

}  // namespace

std::string HtmlReport(const RunReport& report) {
  const RunFacts& facts = report.facts;
  // Kept raw here and escaped at each of its two uses, the title element and the heading.
  const std::string title = "quillmar " + std::string(RunKindName(facts.kind)) + " " +
                            facts.portName + " " + RangeText(facts);
  // The policy forbids the page to load or run anything and allows inline styles alone. A script,
  // an image or a linked style sheet added later would be blocked unless the policy changes too.
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n<title>";
  out += Escaped(title);
  out += "</title>\n<style>";
  out += kStyle;
  out += "</style></head>\n<body>\n<h1>";
  out += Escaped(title);
  // Exit status 0 is the only one shown in green; the word itself comes from the same status, so
  // colour and word agree.
  out += report.verdict.exit == 0 ? ": <span class=\"pass\">" : ": <span class=\"fail\">";
  out += OutcomeWord(report.verdict.exit);
  out += "</span></h1>\n<p>";
  out += Escaped(SummaryLine(report));
  out += "</p>\n";
  RunTable(out, report);
  // A check is reported command by command, so it gets neither the address table nor the charts.
  if (facts.kind == RunKind::kCheck) {
    CommandTable(out, report);
  } else {
    AddressTable(out, report);
    out += "<h2>Reply times</h2>\n<div class=\"charts\">\n";
    // Addresses that were expected but stayed silent have a row in the table and a strip in the
    // timeline, but no histogram.
    for (const AddressRow& row : report.verdict.rows)
      if (row.answered) Histogram(out, row);
    out +=
        "</div>\n<h2>Answers over the run</h2>\n<p>Green: answered; red: timed out; "
        "orange: both; grey: not polled.</p>\n<div class=\"charts\">\n";
    Timeline(out, report);
    out += "</div>\n";
  }
  out += "</body></html>\n";
  return out;
}

}  // namespace capture
