/*
 * Turns the options of an unattended run into one RunRequest or a single refusal. ReadRunRequest
 * settles which run is meant, checks the given options against the kRunOptions table, and only
 * then parses their values: the address, the outputs and, for the survey and the poll, the plan.
 * ApplyRange is a later step, for when the settings can supply a range that the command line left
 * out; it also compares the expected addresses with the final range.
 */
#include "app/run_options.h"

#include <algorithm>
#include <charconv>

namespace app {

namespace {

constexpr uint64_t kMostSeconds = 7 * 24 * 3600;
constexpr uint64_t kMostCycles = UINT32_MAX;
constexpr uint32_t kMostTries = 100;
constexpr uint32_t kDefaultTries = 2;

// A decimal number of digits only, within [low, high].
bool ParseDecimal(std::string_view text, uint64_t low, uint64_t high, uint64_t& value) {
  // Twelve digits cannot overflow uint64_t and leave room for the highest limit used here,
  // 4294967295. Leading zeros count towards the twelve.
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  uint64_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end != text.data() + text.size() || n < low || n > high) return false;
  value = n;
  return true;
}

bool ParseAddress(std::string_view text, uint8_t& address) {
  uint64_t n = 0;
  if (!ParseDecimal(text, 0, 127, n)) return false;
  address = static_cast<uint8_t>(n);
  return true;
}

// A percentage 0-100: digits with at most one decimal point.
bool ParsePercent(std::string_view text, double& value) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  uint64_t w = 0, f = 0;
  if (!ParseDecimal(whole, 0, 100, w)) return false;
  // A point needs one to three digits after it, so "5." is refused; ".5" has already failed on its
  // empty whole part.
  if (point != std::string_view::npos &&
      (fraction.size() > 3 || !ParseDecimal(fraction, 0, 999, f)))
    return false;
  double scale = 1;
  // Scaling by the number of digits keeps leading zeros: "2.05" gives f = 5 and scale = 100, so
  // 2.05 and not 2.5.
  for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
  value = static_cast<double>(w) + static_cast<double>(f) / scale;
  // The whole part may be 100, so "100.0" passes and "100.5" is caught only here.
  return value <= 100.0;
}

std::string Refusal(std::string_view what, std::string_view argument) {
  return "quillmar: " + std::string(what) + " '" + ShowArgument(argument) + "' (try --help)";
}

struct Needs {
  const OptionValue ProgramOptions::*slot;
  std::string_view name;
  // True where the run accepts the option; it does not make the option required.
  bool survey, poll, check;
};

// Which run takes which option.
constexpr Needs kRunOptions[] = {
    {&ProgramOptions::range, "--range", true, true, false},
    {&ProgramOptions::tries, "--tries", true, false, false},
    {&ProgramOptions::expect, "--expect", true, true, false},
    {&ProgramOptions::address, "--address", false, true, true},
    {&ProgramOptions::forSeconds, "--for", false, true, false},
    {&ProgramOptions::cycles, "--cycles", false, true, false},
    {&ProgramOptions::maxLoss, "--max-loss", false, true, false},
    {&ProgramOptions::settings, "--settings", true, true, true},
    {&ProgramOptions::report, "--report", true, true, true},
    {&ProgramOptions::metrics, "--metrics", true, true, true},
};

bool Takes(const Needs& needs, capture::RunKind kind) {
  switch (kind) {
    case capture::RunKind::kSurvey:
      return needs.survey;
    case capture::RunKind::kPoll:
      return needs.poll;
    case capture::RunKind::kCheck:
      return needs.check;
  }
  return false;
}

std::string ReadOutputs(const ProgramOptions& options, RunRequest& request) {
  if (options.settings.given) request.settings = options.settings.text;
  // Goes through values, since text holds only the first of several --report paths.
  for (std::string_view path : options.report.values) {
    capture::ReportFormat format{};
    if (!capture::ReportFormatOf(path, format))
      return Refusal("--report takes a .tap, .xml, .json or .html file, not", path);
    for (const ReportFile& other : request.reports) {
      // Comes before the test of the format, which a repeated path would also fail, with a less
      // exact message.
      if (other.path == path) return Refusal("--report given twice for", path);
      if (other.format == format) return Refusal("--report: a second file of the kind of", path);
    }
    request.reports.push_back(ReportFile{std::string(path), format});
  }
  if (options.metrics.given) {
    const std::string_view path = options.metrics.text;
    constexpr std::string_view kProm = ".prom";
    // The name needs something before the suffix: "a.prom" passes, ".prom" fails on its length and
    // "out/.prom" on the slash. The length test comes first so that the positions computed after
    // it cannot go below zero.
    if (path.size() <= kProm.size() || path.substr(path.size() - kProm.size()) != kProm ||
        path[path.size() - kProm.size() - 1] == '/')
      return Refusal("--metrics takes a file named *.prom, not", path);
    request.metrics = path;
  }
  return {};
}

// Fills the plan for the survey and the poll. Both share the range and the expected addresses; the
// survey then needs only its passes and returns early, while the poll needs a length as well.
std::string ReadPollShape(const ProgramOptions& options, RunRequest& request) {
  PollRunPlan& plan = request.poll;
  if (options.range.given) {
    if (!ParseAddressRange(options.range.text, plan.low, plan.high))
      return Refusal("--range takes LOW-HIGH or one address, 0-127, not", options.range.text);
    request.rangeGiven = true;
  }
  if (options.expect.given) {
    if (!ParseAddressList(options.expect.text, request.expected))
      return Refusal("--expect takes addresses and ranges 0-127 separated by commas, not",
                     options.expect.text);
    request.expectGiven = true;
  }
  if (request.kind == capture::RunKind::kSurvey) {
    plan.kind = PollRunKind::kSurvey;
    plan.passes = kDefaultTries;
    uint64_t tries = 0;
    if (options.tries.given) {
      if (!ParseDecimal(options.tries.text, 1, kMostTries, tries))
        return Refusal("--tries takes a number of passes, 1-100, not", options.tries.text);
      plan.passes = static_cast<uint32_t>(tries);
    }
    return {};
  }
  plan.kind = PollRunKind::kTimedPoll;
  // With both refused, ReadRunRequest can later write the single address over the plan's range
  // without losing a given one.
  if (options.range.given && options.address.given)
    return Refusal("--poll takes --range or --address, not both:", "--address");
  // Equal flags mean both or neither, so one comparison refuses the two cases. The argument shown
  // tells them apart: --cycles for both, --poll for neither.
  if (options.forSeconds.given == options.cycles.given)
    return Refusal("--poll takes one of --for SECONDS and --cycles N:",
                   options.forSeconds.given ? "--cycles" : "--poll");
  uint64_t n = 0;
  if (options.forSeconds.given) {
    if (!ParseDecimal(options.forSeconds.text, 1, kMostSeconds, n))
      return Refusal("--for takes seconds, 1-604800 (7 days), not", options.forSeconds.text);
    plan.forMs = n * 1000;
  } else {
    if (!ParseDecimal(options.cycles.text, 1, kMostCycles, n))
      return Refusal("--cycles takes a number of polls, 1-4294967295, not", options.cycles.text);
    plan.cycles = n;
  }
  if (options.maxLoss.given) {
    double percent = 0;
    if (!ParsePercent(options.maxLoss.text, percent))
      return Refusal("--max-loss takes a percentage, 0-100, not", options.maxLoss.text);
    request.maxLossPercent = percent;
  }
  return {};
}

}  // namespace

bool ParseAddressRange(std::string_view text, uint8_t& low, uint8_t& high) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    if (!ParseAddress(text, low)) return false;
    high = low;
    return true;
  }
  // Both ends go into locals, so a refused text leaves low and high as they were. "10-5" fails on
  // a > b, and "5-" on its empty second half.
  uint8_t a = 0, b = 0;
  if (!ParseAddress(text.substr(0, dash), a) || !ParseAddress(text.substr(dash + 1), b) || a > b)
    return false;
  low = a;
  high = b;
  return true;
}

bool ParseAddressList(std::string_view text, std::vector<uint8_t>& addresses) {
  // One flag per address both sorts and removes repeats: "7,3-5,4" gives 3, 4, 5, 7. ParseAddress
  // stops at 127, which keeps the index inside the array.
  bool seen[128] = {};
  size_t at = 0;
  for (;;) {
    const size_t comma = text.find(',', at);
    uint8_t low = 0, high = 0;
    // After the last comma the length is npos, which takes the rest. An empty piece, as in "1,,2"
    // or after a trailing comma, is refused.
    if (!ParseAddressRange(text.substr(at, comma == std::string_view::npos ? comma : comma - at),
                           low, high))
      return false;
    for (int a = low; a <= high; ++a) seen[a] = true;
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  // Cleared only once the whole text has parsed, so a refusal leaves the caller's list untouched.
  addresses.clear();
  for (int a = 0; a < 128; ++a)
    if (seen[a]) addresses.push_back(static_cast<uint8_t>(a));
  return true;
}

RunRequestRead ReadRunRequest(const ProgramOptions& options) {
  RunRequestRead read;
  const int runs = options.survey.given + options.poll.given + options.check.given;
  bool shaped = false;
  for (const Needs& needs : kRunOptions) shaped |= (options.*(needs.slot)).given;
  // A shaping option without a run, such as --tries alone, still counts as a run, so that it is
  // refused below and not silently ignored.
  if (runs == 0 && !shaped) return read;
  read.isRun = true;
  if (runs == 0) {
    for (const Needs& needs : kRunOptions)
      if ((options.*(needs.slot)).given) {
        read.refusal = Refusal("option only works with --survey, --poll or --check:", needs.name);
        return read;
      }
  }
  // Two or more of three always include --poll or --check, so the argument named was really given.
  if (runs > 1) {
    read.refusal = Refusal("only one of --survey, --poll and --check:",
                           options.check.given ? "--check" : "--poll");
    return read;
  }
  RunRequest request;
  request.kind = options.survey.given ? capture::RunKind::kSurvey
                 : options.poll.given ? capture::RunKind::kPoll
                                      : capture::RunKind::kCheck;
  const std::string_view runName = options.survey.given ? "--survey"
                                   : options.poll.given ? "--poll"
                                                        : "--check";
  // Done before the values are parsed, so an option that does not belong to the run is reported as
  // such even when its value is bad too.
  for (const Needs& needs : kRunOptions) {
    if ((options.*(needs.slot)).given && !Takes(needs, request.kind)) {
      read.refusal = Refusal(std::string(needs.name) + " does not go with", runName);
      return read;
    }
  }
  if (options.address.given) {
    if (!ParseAddress(options.address.text, request.address)) {
      read.refusal = Refusal("--address takes one address, 0-127, not", options.address.text);
      return read;
    }
    request.addressGiven = true;
  }
  std::string refusal = ReadOutputs(options, request);
  if (refusal.empty() && request.kind != capture::RunKind::kCheck)
    refusal = ReadPollShape(options, request);
  if (!refusal.empty()) {
    read.refusal = refusal;
    return read;
  }
  // Setting rangeGiven stops ApplyRange from replacing the one address with the settings' range.
  // For the check, the address stays in request.address alone.
  if (request.addressGiven && request.kind == capture::RunKind::kPoll) {
    request.poll.oneAddress = true;
    request.poll.low = request.poll.high = request.address;
    request.rangeGiven = true;
  }
  // The request is set only here; the earlier returns leave it empty, with a refusal whenever
  // isRun is true.
  read.request = std::move(request);
  return read;
}

std::string ApplyRange(RunRequest& request, uint8_t low, uint8_t high) {
  if (!request.rangeGiven) {
    request.poll.low = low;
    request.poll.high = high;
  }
  // The list is ascending, so the lowest address outside is named: with 10-40 polled and 5,20,50
  // expected, that is 5.
  for (uint8_t a : request.expected) {
    if (a < request.poll.low || a > request.poll.high)
      return Refusal("--expect names an address outside the addresses polled:",
                     capture::Address3(a));
  }
  return {};
}

}  // namespace app
