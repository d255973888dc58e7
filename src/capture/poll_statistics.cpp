/*
 * Keeps one set of counters for each of the 256 addresses, fed by Poll and Reply, and writes them
 * out as text. Touch marks an address as polled, and both writers skip addresses without that
 * mark. Reply also passes each outcome to the timeline, so Reset has to restart the timeline
 * together with the figures. AppendSummary and Csv share the time formatting, which works in whole
 * hundredths of a millisecond without floating point.
 */
#include "capture/poll_statistics.h"

#include <cstdio>

#include "capture/escaped_text.h"
#include "capture/line_format.h"

namespace capture {

namespace {

// The reply times as "MIN/MEDIAN/MAX" (`separator` '/') or "MIN,MEDIAN,MAX" (',').
void AppendReplyTimes(std::string& out, const ReplyTimes& times, char separator) {
  AppendMilliseconds(out, times.Min());
  out += separator;
  AppendHalfMilliseconds(out, times.MedianTimesTwo());
  out += separator;
  AppendMilliseconds(out, times.Max());
}

void AppendHundredths(std::string& out, Micros hundredths) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                static_cast<long long>(hundredths % 100));
  out += text;
}

}  // namespace

void AppendMilliseconds(std::string& out, Micros micros) {
  AppendHundredths(out, (micros < 0 ? 0 : micros + 5) / 10);
}

// Half the divisor is added to round to the nearest: 40249, a median of 20124.5 us, gives 40259 /
// 20 = 2012 and so "20.12".
void AppendHalfMilliseconds(std::string& out, Micros twiceMicros) {
  AppendHundredths(out, (twiceMicros < 0 ? 0 : twiceMicros + 10) / 20);
}

void PollStatistics::Reset(Micros start) {
  for (Figures& f : figures_) f = Figures{};
  collisions_ = 0;
  timeline_.Start(start);
}

PollStatistics::Figures& PollStatistics::Touch(uint8_t address) {
  Figures& f = figures_[address];
  f.polled = true;
  return f;
}

void PollStatistics::Poll(uint8_t address) { ++Touch(address).polls; }

void PollStatistics::Reply(uint8_t address, ReplyOutcome outcome, std::optional<Micros> replyTime,
                           Micros time) {
  Figures& f = Touch(address);
  f.answeredLast = outcome != ReplyOutcome::kTimeout;
  timeline_.Add(address, f.answeredLast, time);
  switch (outcome) {
    case ReplyOutcome::kTimeout:
      ++f.timeouts;
      // Leaves before the reply time is looked at, so a time-out never adds to the times or the
      // buckets.
      return;
    case ReplyOutcome::kData:
      ++f.data;
      break;
    case ReplyOutcome::kEmpty:
      ++f.empty;
      break;
  }
  // An answer with an unknown or negative time still counts in data or empty, so there can be
  // fewer times than answers.
  if (replyTime && *replyTime >= 0) {
    f.replyTimes.Add(*replyTime);
    f.buckets.Add(*replyTime);
  }
}

void PollStatistics::AppendSummary(std::string& out, std::string_view mode) const {
  out += "# poll summary: ";
  AppendHeaderValue(out, mode);
  out += '\n';
  for (int a = 0; a < 256; ++a) {
    const Figures& f = figures_[a];
    if (!f.polled) continue;
    char line[128];
    std::snprintf(line, sizeof line, "# a=%03d polls=%u data=%u empty=%u timeouts=%u reply_ms=", a,
                  f.polls, f.data, f.empty, f.timeouts);
    out += line;
    // Without times the three figures are all 0 and would read as real replies after 0.00 ms.
    if (f.replyTimes.Count() == 0)
      out += '-';
    else
      AppendReplyTimes(out, f.replyTimes, '/');
    out += '\n';
  }
  char line[64];
  std::snprintf(line, sizeof line, "# collisions: %llu\n",
                static_cast<unsigned long long>(collisions_));
  out += line;
}

std::string PollStatistics::Csv() const {
  std::string csv = "address,polls,data,empty,timeouts,reply_ms_min,reply_ms_median,reply_ms_max\n";
  for (int a = 0; a < 256; ++a) {
    const Figures& f = figures_[a];
    if (!f.polled) continue;
    char line[96];
    std::snprintf(line, sizeof line, "%d,%u,%u,%u,%u,", a, f.polls, f.data, f.empty, f.timeouts);
    csv += line;
    if (f.replyTimes.Count() == 0)
      csv += ",,";  // three empty columns
    else
      AppendReplyTimes(csv, f.replyTimes, ',');
    csv += '\n';
  }
  return csv;
}

}  // namespace capture
