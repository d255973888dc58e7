/*
 * Writes a run's figures in the Prometheus text format. Each metric family is a HELP and TYPE
 * header followed by its samples, and the two must stay together, so Family is called once ahead
 * of each loop over the rows. Labels builds the label set that Sample and Histogram finish. A
 * check has no rows, so its per-address families consist of headers alone.
 */
#include <cstdio>

#include "capture/report_formats.h"

namespace capture {

namespace {

void Family(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

// The brace is left open on purpose, so that Histogram can add the le label; whoever uses the
// result must close it. A null row gives the labels of a metric for the whole run.
std::string Labels(const RunReport& report, const AddressRow* row) {
  std::string labels = "{port=\"" + report.facts.portName + "\"";
  if (row != nullptr) labels += ",address=\"" + Address3(row->address) + "\"";
  return labels;
}

void Sample(std::string& out, const char* name, const std::string& labels, const char* value) {
  out += name;
  out += labels;
  out += "} ";
  out += value;
  out += '\n';
}

// The member pointer picks which count of the figures is written, so one loop serves the four
// counters.
void Counter(std::string& out, const RunReport& report, const char* name, const char* help,
             uint32_t PollStatistics::Figures::*field) {
  Family(out, name, "counter", help);
  for (const AddressRow& row : report.verdict.rows)
    Sample(out, name, Labels(report, &row), std::to_string(row.figures->*field).c_str());
}

void Histogram(std::string& out, const RunReport& report) {
  constexpr const char* kName = "quillmar_reply_duration_seconds";
  Family(out, kName, "histogram", "Time from a poll's last byte to its reply's ETX.");
  for (const AddressRow& row : report.verdict.rows) {
    const ReplyBuckets& b = row.figures->buckets;
    const std::string labels = Labels(report, &row);
    char value[64];
    // The format reads le buckets as cumulative, so each value must include the buckets below it,
    // and the last one has to be +Inf.
    for (size_t i = 0; i < ReplyBuckets::kBuckets; ++i) {
      out += kName;
      out += "_bucket" + labels + ",le=\"";
      if (i < ReplyBuckets::kBoundsMs.size()) {
        // Bounds are kept in milliseconds and the metric is in seconds: a bound of 50 would be
        // written as 0.05.
        std::snprintf(value, sizeof value, "%g", ReplyBuckets::kBoundsMs[i] / 1000.0);
        out += value;
      } else {
        out += "+Inf";
      }
      out += "\"} " + std::to_string(b.UpTo(i)) + '\n';
    }
    // Six decimals keep the sum exact to the microsecond.
    std::snprintf(value, sizeof value, "%.6f", static_cast<double>(b.Sum()) / 1e6);
    out += std::string(kName) + "_sum" + labels + "} " + value + '\n';
    out += std::string(kName) + "_count" + labels + "} " + std::to_string(b.Count()) + '\n';
  }
}

}  // namespace

std::string MetricsText(const RunReport& report, Micros nowUtc) {
  std::string out;
  Counter(out, report, "quillmar_polls_total", "Polls sent to the address.",
          &PollStatistics::Figures::polls);
  Counter(out, report, "quillmar_data_replies_total", "Data packets the address answered.",
          &PollStatistics::Figures::data);
  Counter(out, report, "quillmar_empty_replies_total", "Empty packets the address answered.",
          &PollStatistics::Figures::empty);
  Counter(out, report, "quillmar_timeouts_total", "Polls of the address that got no reply.",
          &PollStatistics::Figures::timeouts);
  Histogram(out, report);
  Family(out, "quillmar_up", "gauge", "Whether the address answered its last poll.");
  for (const AddressRow& row : report.verdict.rows)
    Sample(out, "quillmar_up", Labels(report, &row), row.figures->answeredLast ? "1" : "0");
  char value[64];
  // The time comes in as nowUtc because the run's own times are local wall time, while this metric
  // counts from the epoch.
  std::snprintf(value, sizeof value, "%.3f", static_cast<double>(nowUtc) / 1e6);
  Family(out, "quillmar_last_update_timestamp_seconds", "gauge",
         "When this file was written, in seconds since the epoch.");
  Sample(out, "quillmar_last_update_timestamp_seconds", Labels(report, nullptr), value);
  Family(out, "quillmar_run_complete", "gauge", "Whether the run has ended as it was asked to.");
  // complete starts out true, so it would claim success before the run is over; an end time other
  // than 0 is needed too.
  Sample(out, "quillmar_run_complete", Labels(report, nullptr),
         report.facts.complete && report.facts.ended != 0 ? "1" : "0");
  return out;
}

}  // namespace capture
