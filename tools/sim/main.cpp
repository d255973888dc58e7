// quillmar-sim: a simulated reader on a pseudo-terminal, for trying the console without a
// reader and for the end-to-end tests.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "event_log.h"
#include "event_loop.h"
#include "options.h"
#include "pty_line.h"
#include "simulator.h"

#ifndef QM_VERSION
#define QM_VERSION "0"
#endif

namespace {

using namespace qmsim;

// "1", "1,5,17", "0-127": ascending addresses with runs written as ranges.
std::string AddressListText(const std::vector<int>& addresses) {
  // Relies on the list being ascending and without repeats, as ParseAddressList returns it. For
  // 0,1,2,3,9 the first pass has i at 0 and j at 3 and writes "0-3"; the second finds no neighbour
  // and writes "9".
  std::string text;
  for (std::size_t i = 0; i < addresses.size();) {
    std::size_t j = i;
    while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1) ++j;
    if (!text.empty()) text += ',';
    text += std::to_string(addresses[i]);
    if (j > i) text += '-' + std::to_string(addresses[j]);
    i = j + 1;
  }
  return text;
}

// The device, addresses and line type are put in the log line in every case, the other settings
// only when they are switched on or above zero.
std::string Describe(const Options& o, const std::string& device) {
  std::string text = "start: device " + device;
  if (!o.link.empty()) text += " (link " + o.link + ")";
  text += ", addresses " + AddressListText(o.addresses);
  text += o.rs232 ? ", line rs232" : ", line rs485";
  if (o.scanEveryMs > 0) text += ", a bar code every " + std::to_string(o.scanEveryMs) + " ms";
  if (o.replyDelayMs > 0) text += ", reply delay " + std::to_string(o.replyDelayMs) + " ms";
  if (o.silent) text += ", silent";
  if (o.pace) text += ", paced";
  if (o.echo) text += ", echo";
  if (o.latencyMs > 0) text += ", latency timer " + std::to_string(o.latencyMs) + " ms";
  return text;
}

// Hands the code back so that a caller can report and return in one statement: 2 for a bad command
// line, 1 for a failure after that.
int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "quillmar-sim: %s\n", message.c_str());
  return code;
}

// The exit code once the help or the version is on standard output: 1 when it could not all
// be written.
int Written(std::FILE* out) {
  // A flush with nothing left to write keeps the errno of the write that failed before it.
  const bool flushed = std::fflush(out) == 0;
  // Saved at once, before a later library call can change it.
  const int error = errno;
  // A good flush is not enough: ferror still remembers a write that failed earlier, in fputs or
  // printf.
  if (flushed && !std::ferror(out)) return 0;
  return Fail(std::string("standard output could not be written: ") +
                  std::strerror(error != 0 ? error : EIO),
              1);
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) return Fail(parsed.error + " (see --help)", 2);
  const Options& o = *parsed.options;
  if (o.help) {
    std::fputs(Usage(), stdout);
    return Written(stdout);
  }
  if (o.version) {
    std::printf("quillmar-sim %s\n", QM_VERSION);
    return Written(stdout);
  }

  std::FILE* logFile = stderr;
  // The default name applies only with --run and no --log. With neither option the path stays
  // empty and the log goes to standard error.
  const std::string logPath = o.logPath.empty() && !o.run.empty() ? kRunLogName : o.logPath;
  if (!logPath.empty()) {
    logFile = std::fopen(logPath.c_str(), "w");
    if (logFile == nullptr) return Fail("cannot write the log " + logPath, 1);
    // Keeps the log's descriptor from being inherited by a program that is started through exec.
    fcntl(fileno(logFile), F_SETFD, FD_CLOEXEC);
  }
  const EventLog log(FileSink(logFile));

  std::string error;
  std::unique_ptr<PtyLine> line = PtyLine::Open(error);
  if (!line) return Fail(error, 1);
  // The link can only be made once the pseudo-terminal is open, because its target is the slave's
  // path.
  if (!o.link.empty() && !CreateLink(o.link, line->DevicePath(), error)) return Fail(error, 1);

  // One clock times the simulator, the event loop and the log, so their times can be compared.
  const Stopwatch clock;
  SimConfig config;
  config.addresses = o.addresses;
  config.scans = o.scans;
  config.scanEvery = o.scanEveryMs * kMicrosPerMs;
  config.rs232 = o.rs232;
  config.replyDelay = o.replyDelayMs * kMicrosPerMs;
  config.silent = o.silent;
  config.echo = o.echo;
  Simulator sim(config, log);
  log.At(clock.Now(), Describe(o, line->DevicePath()));
  if (o.run.empty()) {
    std::printf("%s\n", line->DevicePath().c_str());
    // Standard output is fully buffered when it is a pipe; without the flush a script waiting for
    // the path would not see it while the simulator serves.
    std::fflush(stdout);
  }
  sim.Start(clock.Now());

  ServeSettings serve;
  serve.pace = o.pace;
  serve.latency = o.latencyMs * kMicrosPerMs;
  serve.run = o.run;
  // The link, when there is one, is the name passed on for the device.
  serve.device = o.link.empty() ? line->DevicePath() : o.link;
  const int code = Serve(sim, *line, serve, log, clock);

  if (!o.link.empty()) RemoveLink(o.link, line->DevicePath());
  log.At(clock.Now(), "end, exit code " + std::to_string(code));
  // Closed only after the last log line, since the log writes through this FILE; standard error is
  // left open.
  if (logFile != stderr) std::fclose(logFile);
  return code;
}
