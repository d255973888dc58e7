// Entry of the quillmar program on Linux: the command line, then the console.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/host_binding.h"
#include "app/line_record.h"
#include "app/network_ports.h"
#include "app/options.h"
#include "app/run_options.h"
#include "app/unattended_run.h"
#include "platform/host/serial/port_list.h"

#ifndef QM_VERSION
// Fallback for a build that defines no version. A definition from the build must be a quoted
// string literal too, since it is passed to printf's %s and on to functions that take text.
#define QM_VERSION "0"
#endif

namespace {

// One string literal, joined by the compiler from adjacent pieces, so each line needs its own \n.
// Some figures repeat values set elsewhere and have to change with them: the 10 s wait for a
// FIFO's reader is kFifoReaderWaitMs (10000) in line_record.cpp.
constexpr const char* kUsage =
    "Usage: quillmar [--com1 PATH|URL] [--com2 PATH|URL] [--capture FILE] [--stats FILE]\n"
    "                [--pcapng FILE] [--echo auto|on|off]\n"
    "       quillmar --survey [--range LOW-HIGH] [--tries N] [--expect LIST] [RUN OPTIONS]\n"
    "       quillmar --poll [--range LOW-HIGH | --address N] (--for SECONDS | --cycles N)\n"
    "                [--expect LIST] [--max-loss PERCENT] [RUN OPTIONS]\n"
    "       quillmar --check [--address N] [RUN OPTIONS]\n"
    "       quillmar --list | --help | --version\n"
    "\n"
    "Full-screen test and configuration console for the Quillmarch bar-code reader.\n"
    "Run it in a terminal of at least 80 x 25; it is driven from the keyboard.\n"
    "\n"
    "Options (each at most once; a value after a blank or an equals sign):\n"
    "  --com1 PATH|URL device or device server port of COM1, over QUILLMAR_COM1\n"
    "  --com2 PATH|URL device or device server port of COM2, over QUILLMAR_COM2\n"
    "  --capture FILE  append every frame sent and received on the serial port to FILE,\n"
    "                  with its time, and a summary of each poll mode\n"
    "  --stats FILE    write the poll figures of every address to FILE as CSV at the end\n"
    "                  of each poll mode (FILE is replaced)\n"
    "  --pcapng FILE   write the same frames and events to FILE as pcapng packets,\n"
    "                  for Wireshark (FILE is created: an existing FILE must be\n"
    "                  empty; a FIFO is a live view, its reader waited for 10 s)\n"
    "  --echo auto|on|off\n"
    "                  removal of the line's echo (2-wire RS485 adapters), with the\n"
    "                  485/422 protocol on: auto (the default) removes it when the first\n"
    "                  bytes sent come back verbatim\n"
    "  --list          print the serial ports of this machine and exit\n"
    "\n"
    "Runs without a terminal (a table on standard output, exit 0 passed, 1 failed,\n"
    "2 usage or settings, 3 port, 128+n ended by signal n):\n"
    "  --survey        poll every address of the range in passes and list those that answer\n"
    "  --poll          poll the range (or one --address) for a time or a number of polls\n"
    "  --check         the Hardware Test's commands, each with its reply byte\n"
    "  --range LOW-HIGH  addresses 0-127 (default: the settings' poll range)\n"
    "  --tries N       passes of a survey, 1-100 (default 2)\n"
    "  --expect LIST   addresses that must answer, e.g. 1,5,17-20\n"
    "  --address N     one address to poll or check (default: the unit address)\n"
    "  --for SECONDS   poll this long, at most 604800 (7 days)\n"
    "  --cycles N      poll this many times\n"
    "  --max-loss PERCENT  the most time-outs per poll an address may have\n"
    "RUN OPTIONS:\n"
    "  --settings FILE the interface settings (default QUILLMAR.CFG, never written)\n"
    "  --report FILE   write a report at the end, by its extension: .tap, .xml (JUnit),\n"
    "                  .json, .html (may be given once for each)\n"
    "  --metrics FILE.prom  Prometheus text for the node exporter, every 10 s and at the end\n"
    "  -h, --help      print this help and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "The interface settings are kept in QUILLMAR.CFG in the current directory\n"
    "(read at start-up, written by \"Save Settings\").\n"
    "\n"
    "Serial devices:\n"
    "  QUILLMAR_COM1   device used as COM1 (default /dev/ttyS0)\n"
    "  QUILLMAR_COM2   device used as COM2 (default /dev/ttyS1)\n"
    "  A URL names a port of a serial device server instead (HOST: a name, an IPv4\n"
    "  address or [IPv6]; the name is resolved once, at start):\n"
    "  tcp://HOST:PORT       raw TCP: the bytes only; line settings are the server's\n"
    "  rfc2217://HOST:PORT   Telnet COM-PORT-OPTION: the settings go to the server\n"
    "\n"
    "Terminal:\n"
    "  TERM            its type, whose terminfo description is read\n"
    "  NO_COLOR        when not empty, no colours: bold and reverse only\n"
    "  LANG, LC_ALL    a character set other than UTF-8 is drawn in ASCII\n";

// The exit code once the help, the version or the port list is on standard output: 1, with a
// line on standard error, when it could not all be written (a full disk, a closed pipe), so
// that a script is not told it got what it asked for.
int Written(std::FILE* out) {
  // A flush with nothing left to write keeps the errno of the write that failed before it.
  const bool flushed = std::fflush(out) == 0;
  // Taken straight after the flush, because the later library calls may overwrite errno.
  const int error = errno;
  // Both tests are needed. Output larger than the stream's buffer is partly written before the
  // flush, so an earlier write may have failed while the last flush succeeds; only the stream's
  // error flag still tells of it.
  if (flushed && !std::ferror(out)) return 0;
  // With errno at 0 the message would name no error at all, so a general input/output error is
  // reported instead.
  std::fprintf(stderr, "quillmar: standard output could not be written: %s\n",
               std::strerror(error != 0 ? error : EIO));
  return 1;
}

}  // namespace

// Settles everything that can be refused while standard error is still an ordinary terminal line,
// and starts the console last. Exit code 2 stands for a refused option, run request or port name;
// the other codes come from the calls that return them.
int main(int argc, char** argv) {
  const app::ParsedOptions parsed = app::ParseOptions(argc, argv);
  // Every outcome but Run returns from inside the switch, so the code below it can rely on
  // accepted options.
  switch (parsed.outcome) {
    case app::OptionsOutcome::Help:
      std::fputs(kUsage, stdout);
      return Written(stdout);
    case app::OptionsOutcome::Version:
      std::printf("quillmar %s\n", QM_VERSION);
      return Written(stdout);
    case app::OptionsOutcome::List: {
      // A listing that failed keeps its own code. Only a 0 goes on to Written, which can still
      // turn it into 1 when the output did not get out.
      const int code = host::RunPortList(stdout, "/");
      return code != 0 ? code : Written(stdout);
    }
    case app::OptionsOutcome::Refused:
      // Printed through %s, so that a percent sign in the text is not read as a format.
      std::fprintf(stderr, "%s\n", parsed.refusal.c_str());
      return 2;
    case app::OptionsOutcome::Run:
      break;
  }
  // Three results are possible: isRun false leads to the console, isRun without a request is a
  // refusal, and isRun with a request is a run without a terminal.
  app::RunRequestRead run = app::ReadRunRequest(parsed.options);
  if (run.isRun && !run.request) {
    std::fprintf(stderr, "%s\n", run.refusal.c_str());
    return 2;
  }
  // Has to come before NameNetworkPorts, which asks for each port's path and must find the
  // option's value there rather than the environment's.
  app::NameComDevices(parsed.options);
  // Names are resolved before any output file is created and before the terminal is taken.
  if (!app::NameNetworkPorts(parsed.options)) return 2;
  // The request is known to be present, as its absence returned above. It is moved out, so
  // run.request must not be read afterwards.
  if (run.isRun) app::RunUnattended(parsed.options, std::move(*run.request), QM_VERSION);
  // Also returns 0 when no output was asked for, and then starts no record. A wait for a FIFO's
  // reader ended by SIGINT (2) gives 128 + 2 = 130, which is passed on unchanged.
  if (const int code = app::StartLineRecord(parsed.options, QM_VERSION); code != 0) return code;
  // Declared noreturn, so nothing follows it. The record is finished by the exit handler that
  // StartLineRecord registered, not by code here.
  app::RunHostConsole(parsed.options);
}
