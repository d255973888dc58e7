/*
 * Opens the files named by --capture and --stats and builds one writer, registered with the line
 * tap, the line events and the adapter events. An exit handler finishes that writer. Without
 * either option no writer exists, and a failed open returns false before anything is bound.
 */
#include "app/line_record.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/line_events.h"
#include "platform/host/adapter_events.h"
#include "platform/host/capture_clock.h"
#include "platform/host/capture_writer.h"
#include "platform/host/line_tap.h"
#include "platform/host/user_output_file.h"

namespace app {

namespace {

// Created once, never destroyed: the receive thread may still report while the process ends.
host::CaptureWriter* writer = nullptr;

void FinishLineRecord() {
  if (writer != nullptr) writer->Finish();
}

// Yields -1 both for an option not given and for a failed open, so callers check `given` to tell
// them apart.
int OpenOrSay(const OptionValue& option, host::OutputUse use, const char* what) {
  if (!option.given) return -1;
  const host::OpenedOutput opened = host::OpenUserOutput(std::string(option.text), use);
  if (opened.fd < 0) {
    std::fprintf(stderr, "quillmar: cannot write the %s to '%s': %s\n", what,
                 ShowArgument(option.text).c_str(), opened.reason.c_str());
  }
  return opened.fd;
}

}  // namespace

bool StartLineRecord(const ProgramOptions& options, std::string_view version) {
  if (!options.capture.given && !options.stats.given) return true;
  // Opened first, so when this fails the statistics file, which would be replaced, is not touched.
  const int captureFd = OpenOrSay(options.capture, host::OutputUse::kAppend, "capture");
  if (options.capture.given && captureFd < 0) return false;
  const int statsFd = OpenOrSay(options.stats, host::OutputUse::kReplace, "statistics");
  if (options.stats.given && statsFd < 0) {
    if (captureFd >= 0) close(captureFd);
    return false;
  }
  writer = new host::CaptureWriter(version, *new host::SteadyCaptureClock, captureFd, statsFd);
  host::BindLineTap(writer);
  platform::BindLineEvents(writer);
  host::ListenToAdapters(writer);
  writer->StartTimer();
  // Exit handlers run in reverse order of registration, so one registered later runs before this
  // one.
  std::atexit(FinishLineRecord);
  return true;
}

}  // namespace app
