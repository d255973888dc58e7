#include "app/line_record.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/line_events.h"
#include "platform/host/output/capture_clock.h"
#include "platform/host/output/capture_writer.h"
#include "platform/host/output/created_output_file.h"
#include "platform/host/output/output_conflicts.h"
#include "platform/host/output/same_file.h"
#include "platform/host/output/user_output_file.h"
#include "platform/host/process/host_signals.h"
#include "platform/host/process/net_ports.h"
#include "platform/host/serial/adapter_events.h"
#include "platform/host/serial/line_tap.h"
#include "platform/host/serial/tty_device.h"
#include "platform/host/terminal/status_line.h"

namespace app {

namespace {

// The output options: how a refusal names each, what a port that comes to name it is told, and
// how it is written. An output of later work is one more row.
struct OutputRow {
  OptionValue ProgramOptions::*option;
  const char* what;  // "cannot write the WHAT to ..."
  const char* file;  // "it is the FILE"
  host::OutputUse use;
};
constexpr OutputRow kOutputs[] = {
    {&ProgramOptions::capture, "capture", "capture file", host::OutputUse::kAppend},
    {&ProgramOptions::stats, "statistics", "statistics file", host::OutputUse::kReplace},
    {&ProgramOptions::report, "report", "report file", host::OutputUse::kReplace},
    {&ProgramOptions::metrics, "metrics", "metrics file", host::OutputUse::kReplace},
};

// How long a FIFO given to --pcapng waits for its reader at start.
constexpr int kFifoReaderWaitMs = 10000;

// Created once, never destroyed: the port io may still report while the process ends.
host::CaptureWriter* writer = nullptr;

// What the serial line reports, for the capture's writer: its tap and its adapter's events.
class LineToCapture : public host::LineTap, public host::AdapterEvents {
 public:
  explicit LineToCapture(host::CaptureWriter& capture) : capture_(capture) {}
  void PortOpened(const capture::PortOpening& port) override { capture_.PortOpened(port); }
  void PortOpenFailed(int com, std::string_view path, std::string_view cause) override {
    capture_.PortOpenFailed(com, path, cause);
  }
  void PortClosed() override { capture_.PortClosed(); }
  void Transmitted(std::string_view bytes, uint64_t handedOverNs) override {
    capture_.Transmitted(bytes, handedOverNs);
  }
  void Received(std::string_view bytes) override { capture_.Received(bytes); }
  void Opened(int /*com*/, const host::AdapterFacts& facts) override {
    capture_.AdapterOpened(facts.multidrop, facts.rs485Detail, facts.latencyMs, facts.warning);
    if (!facts.network.empty()) capture_.NetworkOpened(facts.lineWarnings, facts.roundTripUs);
  }
  void EchoDecided(int /*com*/, bool removing) override { capture_.EchoDecided(removing); }
  void EchoRemoved(int /*com*/, std::string_view bytes) override { capture_.EchoRemoved(bytes); }
  void Collision(int /*com*/) override { capture_.Collision(); }
  void DeviceGone(int /*com*/) override { capture_.DeviceGone(); }
  void DeviceBack(int /*com*/, std::string_view path, std::string_view device) override {
    capture_.DeviceBack(path, device);
  }

 private:
  host::CaptureWriter& capture_;
};

// The outputs a run writes whole itself (the reports and the metrics), as the start left them.
std::vector<host::OutputFile>* runOutputs = nullptr;

void Say(const OutputRow& row, std::string_view path, const std::string& reason) {
  std::fprintf(stderr, "quillmar: cannot write the %s to '%s': %s\n", row.what,
               ShowArgument(path).c_str(), reason.c_str());
}

struct Given {
  const OutputRow* row;
  host::OutputFile file;
};

void CloseAll(std::vector<Given>& given) {
  for (Given& g : given) host::CloseOutput(g.file);
}

// Every output is looked at, then checked against the others and the ports, before any is
// created: a refusal leaves nothing behind.
bool LookAtOutputs(const ProgramOptions& options, std::vector<Given>& given) {
  std::vector<host::NamedFile> outputs;
  for (const OutputRow& row : kOutputs) {
    const OptionValue& option = options.*(row.option);
    for (std::string_view path : option.values) {
      given.push_back(Given{&row, host::LookAtOutput(std::string(path), row.use)});
      Given& g = given.back();
      if (!g.file.reason.empty()) {
        Say(row, path, g.file.reason);
        return false;
      }
      outputs.push_back({row.file, host::IdentifyFile(g.file.path, g.file.fd)});
    }
  }
  std::vector<host::NamedFile> ports;
  for (int com : {1, 2}) {
    // A port behind a device server is no file: its URL is never looked up as a path.
    if (host::NetPortOf(com) != nullptr) continue;
    ports.push_back(
        {"device of COM" + std::to_string(com), host::IdentifyFile(host::ComDevicePath(com))});
  }
  if (const auto conflict = host::FindOutputConflict(outputs, ports)) {
    const Given& g = given[conflict->output];
    Say(*g.row, g.file.path, conflict->reason);
    return false;
  }
  std::vector<host::OutputDevice> devices;
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].identity.character)
      devices.push_back({outputs[i].identity.number, given[i].row->file});
  }
  host::KeepPortsOffOutputs(std::move(devices));
  return true;
}

void SayPcapng(const OptionValue& option, const std::string& reason) {
  std::fprintf(stderr, "quillmar: cannot write the pcapng to '%s': %s\n",
               ShowArgument(option.text).c_str(), reason.c_str());
}

// The refusal of the pcapng's path that a look at it gives, before any file is created: one
// that is not new or empty, or that names the file of another output.
std::string PcapngRefusal(const ProgramOptions& options) {
  const std::string path(options.pcapng.text);
  std::string refusal = host::RefusedCreatedOutput(path);
  if (!refusal.empty()) return refusal;
  if (options.capture.given && host::SameFile(path, std::string(options.capture.text)))
    return "it is also the capture file";
  if (options.stats.given && host::SameFile(path, std::string(options.stats.text)))
    return "it is also the statistics file";
  return {};
}

// The pcapng file opened or created; a FIFO without a reader waited for, with a line on
// standard error. -1 when refused (said), or the exit code of a signal that ended the wait.
int OpenPcapng(const OptionValue& option, int& exitCode) {
  const std::string path(option.text);
  host::CreatedOutput opened = host::OpenCreatedOutput(path);
  if (opened.needsReader) {
    std::fprintf(stderr,
                 "quillmar: waiting up to %d s for a process to read the pcapng FIFO '%s'\n",
                 kFifoReaderWaitMs / 1000, ShowArgument(option.text).c_str());
    int signal = 0;
    opened = host::WaitForFifoReader(path, kFifoReaderWaitMs, signal);
    if (signal != 0) {
      exitCode = 128 + signal;
      return -1;
    }
  }
  if (opened.fd < 0) SayPcapng(option, opened.reason);
  return opened.fd;
}

}  // namespace

host::CaptureWriter* LineRecordWriter() { return writer; }

void FinishLineRecord() {
  if (writer == nullptr) return;
  writer->Finish(host::PendingTerminationSignal() != 0 ? host::CaptureWriter::kFinishOnSignalMs
                                                       : host::CaptureWriter::kFinishMs);
}

const host::OutputFile* RunOutput(std::string_view path) {
  if (runOutputs == nullptr) return nullptr;
  for (const host::OutputFile& file : *runOutputs)
    if (file.path == path) return &file;
  return nullptr;
}

int StartLineRecord(const ProgramOptions& options, std::string_view version, bool always) {
  if (options.pcapng.given) {
    const std::string refusal = PcapngRefusal(options);
    if (!refusal.empty()) {
      SayPcapng(options.pcapng, refusal);
      return 2;
    }
  }
  std::vector<Given> given;
  if (!LookAtOutputs(options, given)) {
    CloseAll(given);
    return 2;
  }
  if (given.empty() && !options.pcapng.given && !always) return 0;
  for (Given& g : given) {
    if (host::CreateOutput(g.file)) continue;
    Say(*g.row, g.file.path, g.file.reason);
    CloseAll(given);
    return 2;
  }
  host::CaptureWriter::Files files;
  runOutputs = new std::vector<host::OutputFile>;
  for (Given& g : given) {
    if (g.row->option == &ProgramOptions::capture)
      files.capture = g.file.fd;
    else if (g.row->option == &ProgramOptions::stats)
      files.stats = std::move(g.file);
    else
      runOutputs->push_back(std::move(g.file));
  }
  if (options.pcapng.given) {
    int exitCode = 2;
    files.pcapng = OpenPcapng(options.pcapng, exitCode);
    if (files.pcapng < 0) {
      if (files.capture >= 0) close(files.capture);
      host::CloseOutput(files.stats);
      return exitCode;
    }
  }
  for (int com : {1, 2}) files.comPaths[com - 1] = host::ComDevicePath(com);
  // A reader of a FIFO that leaves makes a write fail with EPIPE, never ends the console.
  std::signal(SIGPIPE, SIG_IGN);
  writer = new host::CaptureWriter(version, *new host::SteadyCaptureClock, std::move(files));
  auto* line = new LineToCapture(*writer);
  writer->OnPcapngStopped([](std::string_view reason) {
    host::HostStatusLine().SetOutputNote("pcapng stopped: " + std::string(reason));
  });
  host::BindLineTap(line);
  platform::BindLineEvents(writer);
  host::ListenToAdapters(line);
  // Without a capture or a pcapng file the lines are dropped as they come: nothing is due at a
  // deadline.
  if (files.capture >= 0 || files.pcapng >= 0) writer->ServeInLoop();
  std::atexit(FinishLineRecord);
  return 0;
}

}  // namespace app
