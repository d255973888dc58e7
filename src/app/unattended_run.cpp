#include "app/unattended_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/host_binding.h"
#include "app/line_record.h"
#include "app/settings_line.h"
#include "capture/line_format.h"
#include "capture/report_formats.h"
#include "modes/command_check.h"
#include "modes/poll_modes.h"
#include "modes/unattended_poll.h"
#include "platform/core/clock.h"
#include "platform/core/key_source.h"
#include "platform/core/port_io.h"
#include "platform/core/program_end.h"
#include "platform/core/screen_presenter.h"
#include "platform/core/text_screen.h"
#include "platform/host/output/capture_clock.h"
#include "platform/host/output/progress_line.h"
#include "platform/host/output/user_output_file.h"
#include "platform/host/process/host_signals.h"
#include "platform/host/process/host_wait.h"
#include "platform/host/process/monotonic_time.h"
#include "platform/host/serial/adapter_events.h"
#include "platform/host/serial/port_absence.h"
#include "platform/host/serial/tty_device.h"
#include "platform/host/serial/uart_emulation.h"
#include "platform/host/session/unattended_session.h"
#include "platform/host/terminal/status_line.h"
#include "settings/config_file.h"
#include "settings/interface_settings.h"

namespace app {

namespace {

constexpr uint64_t kMetricsEveryNs = 10'000'000'000;
constexpr uint64_t kProgressEveryNs = 250'000'000;
constexpr uint64_t kLostAfterMs = 30'000;

// The run, for the end that may come from a signal in the middle of it.
struct Run {
  RunRequest request;
  host::SteadyCaptureClock* clock = nullptr;
  capture::Micros started = 0;
  uint64_t startedNs = 0;
  int com = 1;
  bool ran = false;  // the logic returned
  RunEnd end = RunEnd::kDone;
  bool finished = false;
};

Run run;
host::PortAbsence absence;
host::ProgressLine* progress = nullptr;
platform::ExitProcedure previousExitProc = nullptr;

[[noreturn]] void Refuse(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::exit(2);
}

std::string Shown(std::string_view text) { return ShowArgument(text); }

// The settings as a run reads them: --settings FILE must be a regular file it can read; without
// it QUILLMAR.CFG is read as the console reads it (missing: the defaults).
void LoadRunSettings(const std::string& path) {
  SetDefaultSettings();
  const char* name = path.empty() ? kConfigFileName : path.c_str();
  if (!path.empty()) {
    struct stat st {};
    if (stat(name, &st) != 0)
      Refuse("quillmar: cannot read the settings '" + Shown(path) + "': " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
      Refuse("quillmar: cannot read the settings '" + Shown(path) + "': not a regular file");
    if (access(name, R_OK) != 0)
      Refuse("quillmar: cannot read the settings '" + Shown(path) + "': " + std::strerror(errno));
  }
  bool found = false;
  if (const int error = ReadSettingsFile(name, found))
    Refuse("quillmar: cannot read the settings '" + Shown(name) + "': " + std::strerror(error));
  if (!path.empty() && !found) Refuse("quillmar: cannot read the settings '" + Shown(path) + "'");
}

// The run's port could not be opened (nothing was sent).
bool PortNotOpened() { return run.ran && run.end == RunEnd::kPortFailed; }

capture::RunFacts Facts(bool atEnd) {
  const RunRequest& request = run.request;
  capture::RunFacts facts;
  facts.kind = request.kind;
  facts.started = run.started;
  facts.ended = atEnd ? run.clock->Now() : 0;
  facts.utcOffsetSeconds = run.clock->UtcOffsetSeconds();
  facts.portName = run.com == 2 ? "COM2" : "COM1";
  facts.path = host::ComDevicePath(run.com);
  facts.device = host::HostStatusLine().Fields().device;
  if (const auto line = LineOfSettings()) capture::AppendLineSettings(facts.settings, *line);
  if (request.kind == capture::RunKind::kCheck) {
    facts.low = facts.high = request.address;
    facts.commandsPlanned = CheckCommandCount();
    for (const CommandReply& reply : CheckReplies())
      facts.commands.push_back({reply.command, reply.replied, reply.byte, reply.afterMs});
  } else {
    facts.low = request.poll.low;
    facts.high = request.poll.high;
    facts.oneAddress = request.poll.oneAddress;
  }
  facts.expectGiven = request.expectGiven;
  facts.expected = request.expected;
  facts.maxLossPercent = request.maxLossPercent;
  facts.endingSignal = host::PendingTerminationSignal();
  facts.complete = facts.endingSignal == 0;
  if (PortNotOpened()) {
    facts.portFailed = true;
    facts.portProblem = "could not be opened: " + host::HostPortIo().LastFailure(run.com).Text();
  } else if (atEnd && absence.Gone()) {
    facts.portFailed = true;
    facts.portProblem = "gone at the end";
  } else if (absence.LongestMs() >= kLostAfterMs) {
    facts.portFailed = true;
    facts.portProblem = "gone for " + std::to_string(absence.LongestMs() / 1000) + " s in a row";
  }
  return facts;
}

// `use(report)` with the figures as they are now.
template <typename Use>
void WithReport(const capture::RunFacts& facts, Use&& use) {
  const capture::PollStatistics& statistics = LineRecordWriter()->Statistics();
  capture::RunReport report{facts, statistics, capture::Judge(facts, statistics)};
  use(report);
}

capture::Micros UtcNow() {
  return run.clock->Now() - capture::Micros{run.clock->UtcOffsetSeconds()} * 1000000;
}

// Writes a report or the metrics whole: empty, or why not. A FIFO or device written in place is
// waited for until `deadlineNs`.
std::string WriteOutput(const std::string& path, const std::string& text, uint64_t deadlineNs) {
  const host::OutputFile* file = RunOutput(path);
  if (file == nullptr) return std::strerror(EBADF);
  if (host::ReplaceOutput(*file, text, deadlineNs, false)) return {};
  return std::strerror(errno);
}

std::string WriteMetrics(const capture::RunFacts& facts, uint64_t deadlineNs) {
  std::string text;
  WithReport(facts, [&](const capture::RunReport& report) {
    text = capture::MetricsText(report, UtcNow());
  });
  return WriteOutput(run.request.metrics, text, deadlineNs);
}

// The metrics every 10 s and the progress line every 250 ms: deadlines of the host's loop, so
// whichever wait of the run is sleeping when one falls due does it.
class RunTimers : public host::LoopSource {
 public:
  int Descriptors(pollfd (&)[kMaxDescriptors]) override { return 0; }
  uint64_t DeadlineNs() override {
    if (!progress->Shown()) return nextMetricsNs_;
    return std::min(nextMetricsNs_, nextProgressNs_);
  }
  bool Serve(const pollfd*, int) override {
    const uint64_t now = host::MonotonicNs();
    if (now < DeadlineNs()) return false;
    if (now >= nextProgressNs_ && progress->Shown()) {
      nextProgressNs_ = now + kProgressEveryNs;
      ShowProgress();
    }
    if (now >= nextMetricsNs_) {
      nextMetricsNs_ = run.request.metrics.empty() ? host::kNoDeadlineNs : now + kMetricsEveryNs;
      // In the middle of the run a reader that is slow is not waited for.
      if (!run.request.metrics.empty()) WriteMetrics(Facts(false), now);
    }
    return false;
  }
  void Start() {
    const uint64_t now = host::MonotonicNs();
    nextProgressNs_ = now;
    nextMetricsNs_ = run.request.metrics.empty() ? host::kNoDeadlineNs : now;
  }

 private:
  void ShowProgress() {
    const capture::RunFacts facts = Facts(false);
    capture::RunProgress at;
    const PollRunPlan& plan = run.request.poll;
    at.elapsedMs = (host::MonotonicNs() - run.startedNs) / 1'000'000;
    at.forMs = plan.forMs;
    if (plan.kind == PollRunKind::kSurvey)
      at.pollsPlanned = uint64_t{plan.passes} * (plan.oneAddress ? 1u : plan.high - plan.low + 1u);
    else
      at.pollsPlanned = plan.cycles;
    progress->Show(capture::ProgressLine(facts, LineRecordWriter()->Statistics(), at));
  }

  uint64_t nextMetricsNs_ = host::kNoDeadlineNs;
  uint64_t nextProgressNs_ = host::kNoDeadlineNs;
};
RunTimers timers;

bool WriteOut(std::FILE* out, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

// The end of the run, once: the record finished, the table on standard output, the cause of a
// port that failed on standard error, the reports and the metrics written. Returns the status.
int FinishRun() {
  if (run.finished) return 0;
  run.finished = true;
  host::RemoveLoopSource(&timers);
  progress->Clear();
  FinishLineRecord();
  capture::RunFacts facts = Facts(true);
  // A port that could not be opened is told with its cause by the end of the program.
  if (facts.portFailed && !PortNotOpened())
    std::fprintf(stderr, "quillmar: %s %s: %s\n", facts.portName.c_str(), Shown(facts.path).c_str(),
                 facts.portProblem.c_str());
  // One deadline for every report and the metrics that are written in place.
  const uint64_t deadlineNs =
      host::MonotonicNs() + uint64_t{1'000'000} * (host::PendingTerminationSignal() != 0
                                                       ? host::CaptureWriter::kFinishOnSignalMs
                                                       : host::CaptureWriter::kFinishMs);
  // A report that cannot be written fails the run; the files written before it say so too
  // only when it is the first, so the metrics go last.
  for (const ReportFile& file : run.request.reports) {
    std::string text;
    WithReport(facts, [&](const capture::RunReport& report) {
      text = capture::ReportText(report, file.format);
    });
    const std::string reason = WriteOutput(file.path, text, deadlineNs);
    if (!reason.empty()) {
      std::fprintf(stderr, "quillmar: the report '%s' was not written: %s\n",
                   Shown(file.path).c_str(), reason.c_str());
      facts.outputFailed = true;
    }
  }
  if (!run.request.metrics.empty()) {
    const std::string reason = WriteMetrics(facts, deadlineNs);
    if (!reason.empty()) {
      std::fprintf(stderr, "quillmar: the metrics '%s' were not written: %s\n",
                   Shown(run.request.metrics).c_str(), reason.c_str());
      facts.outputFailed = true;
    }
  }
  std::string table;
  int exit = 0;
  WithReport(facts, [&](const capture::RunReport& report) {
    table = capture::TableText(report);
    exit = report.verdict.exit;
  });
  if (!WriteOut(stdout, table)) {
    std::fprintf(stderr, "quillmar: standard output could not be written: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    if (exit == 0) exit = 1;
  }
  return exit;
}

// At every end through the exit procedures (a request to end included): the run finished first.
void FinishRunOnExit() {
  platform::SetExitProc(previousExitProc);
  FinishRun();
}

void StartRun(const RunRequest& request) {
  run.request = request;
  run.com = InterfaceSettings.commPort == 2 ? 2 : 1;
  run.clock = new host::SteadyCaptureClock;
  run.started = run.clock->Now();
  run.startedNs = host::MonotonicNs();
  host::HostStatusLine().ShowPort(run.com, LineOfSettings());
  static host::ProgressLine line;
  progress = &line;
  previousExitProc = platform::GetExitProc();
  platform::SetExitProc(FinishRunOnExit);
  timers.Start();
  host::AddLoopSource(&timers);
}

}  // namespace

void RunUnattended(const ProgramOptions& options, RunRequest request, std::string_view version) {
  LoadRunSettings(request.settings);
  const TPollRangeBounds& range = PollRangeBounds[InterfaceSettings.pollRange];
  if (const std::string refusal = ApplyRange(request, range.low, range.high); !refusal.empty())
    Refuse(refusal);
  if (request.kind == capture::RunKind::kCheck && !ProtocolOn())
    Refuse(
        "quillmar: --check needs the 485/422 protocol on in the settings (the plain form awaits "
        "no reply)");
  if (!request.addressGiven) request.address = currentAddress;
  ConfigureHostPorts(options);
  if (const int code = StartLineRecord(options, version, true); code != 0) std::exit(code);
  host::ListenToAdapters(&absence);

  const host::HostSeams seams = host::OpenUnattendedSession();
  platform::BindClock(seams.clock);
  platform::BindKeySource(seams.keys);
  platform::BindScreenPresenter(seams.presenter);
  platform::BindProgramTerminator(seams.terminator);
  platform::BindPortIo(seams.portIo);
  platform::InitTextScreen();

  StartRun(request);
  if (request.kind == capture::RunKind::kCheck)
    run.end = RunCommandCheck(request.address);
  else
    run.end = RunUnattendedPoll(request.poll);
  run.ran = true;
  platform::Halt(FinishRun());
}

}  // namespace app
