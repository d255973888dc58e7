#include "app/line_record.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/line_events.h"
#include "platform/host/output/capture_clock.h"
#include "platform/host/output/capture_writer.h"
#include "platform/host/output/fifo_reader_wait.h"
#include "platform/host/output/output_conflicts.h"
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
    {&ProgramOptions::pcapng, "pcapng", "pcapng file", host::OutputUse::kCreate},
};

// How long an output FIFO that no process reads yet (the pcapng's) waits for its reader.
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
  host::FileIdentity identity;  // what the checks were made on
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
      given.push_back(Given{&row, host::LookAtOutput(std::string(path), row.use), {}});
      Given& g = given.back();
      if (!g.file.reason.empty()) {
        Say(row, path, g.file.reason);
        return false;
      }
      g.identity = host::IdentifyFile(g.file.path, g.file.fd);
      outputs.push_back({row.file, g.identity});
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

// The wait for a FIFO's reader, told on standard error: 0 once it has one, else the exit code,
// 2 (said), or 128 + the number of the signal that ended the wait.
int AwaitReader(Given& g) {
  const OutputRow& row = *g.row;
  host::OutputFile& file = g.file;
  std::fprintf(stderr, "quillmar: waiting up to %d s for a process to read the %s FIFO '%s'\n",
               kFifoReaderWaitMs / 1000, row.what, ShowArgument(file.path).c_str());
  int signal = 0;
  if (host::WaitForReader(file, g.identity, kFifoReaderWaitMs, signal)) return 0;
  if (signal != 0) return 128 + signal;
  Say(row, file.path, file.reason);
  return 2;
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
  std::vector<Given> given;
  if (!LookAtOutputs(options, given)) {
    CloseAll(given);
    return 2;
  }
  if (given.empty() && !always) return 0;
  // Every path passed: a FIFO's reader is waited for before anything is created.
  for (Given& g : given) {
    if (!g.file.needsReader) continue;
    if (const int code = AwaitReader(g); code != 0) {
      CloseAll(given);
      return code;
    }
  }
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
    else if (g.row->option == &ProgramOptions::pcapng)
      files.pcapng = g.file.fd;
    else
      runOutputs->push_back(std::move(g.file));
  }
  for (int com : {1, 2}) files.comPaths[com - 1] = host::ComDevicePath(com);
  const bool recording = files.capture >= 0 || files.pcapng >= 0;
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
  if (recording) writer->ServeInLoop();
  std::atexit(FinishLineRecord);
  return 0;
}

}  // namespace app
