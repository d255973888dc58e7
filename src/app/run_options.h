// The unattended runs on the command line: --survey, --poll or --check with the options that
// shape each (range, tries, expected addresses, address, time or cycles, loss limit) and their
// outputs (settings file, reports, metrics), checked before anything is opened. Pure: no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "capture/report_formats.h"
#include "capture/run_report.h"
#include "modes/unattended_poll.h"

namespace app {

struct ReportFile {
  std::string path;
  capture::ReportFormat format;
};

struct RunRequest {
  capture::RunKind kind = capture::RunKind::kSurvey;
  PollRunPlan poll;           // the survey and the poll; its range is set by ApplyRange
  bool rangeGiven = false;    // --range (else the settings' poll range)
  bool addressGiven = false;  // --address: one address (the poll), the check's address
  uint8_t address = 0;
  bool expectGiven = false;
  std::vector<uint8_t> expected;  // ascending, no repeats
  std::optional<double> maxLossPercent;
  std::string settings;  // --settings FILE; empty: QUILLMAR.CFG as the console reads it
  std::vector<ReportFile> reports;
  std::string metrics;  // empty: none
};

struct RunRequestRead {
  bool isRun = false;  // one of --survey, --poll, --check, or an option only those take
  std::optional<RunRequest> request;
  std::string refusal;  // one line for exit code 2 when there is no request
};

// Nothing of the runs given: isRun false. Otherwise the request, or the refusal.
RunRequestRead ReadRunRequest(const ProgramOptions& options);

// The range once the settings are known: --range, or the settings' poll range (`low`, `high`);
// an expected address outside it is refused (the refusal, or empty).
std::string ApplyRange(RunRequest& request, uint8_t low, uint8_t high);

// "LOW-HIGH" with LOW <= HIGH, or one address; decimal, 0-127.
bool ParseAddressRange(std::string_view text, uint8_t& low, uint8_t& high);
// Addresses and ranges separated by commas, ascending and without repeats.
bool ParseAddressList(std::string_view text, std::vector<uint8_t>& addresses);

}  // namespace app
