// The command line: one table of options, read into ProgramOptions. An option is given as
// `--name`, or with its value as `--name value` or `--name=value`; an option given twice, an
// unknown or stray argument, a missing or unwanted value, a device path or URL that is not usable,
// a value that is none of its option's words, and --help, --version or --list beside anything else
// are refused with one line to show the user. Pure: no I/O.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// One option as the command line gave it.
struct OptionValue {
  bool given = false;
  std::string_view text;                 // the value of an option that takes one (points into argv)
  std::vector<std::string_view> values;  // every value of an option that may be repeated
};

struct ProgramOptions {
  OptionValue help;
  OptionValue version;
  OptionValue capture;  // --capture FILE: every frame on the line, appended to FILE
  OptionValue stats;    // --stats FILE: the poll figures as CSV, FILE replaced
  OptionValue pcapng;   // --pcapng FILE: the same frames as pcapng packets, FILE created
  OptionValue list;     // print the serial ports
  OptionValue com1;     // the device path or URL of COM1, over $QUILLMAR_COM1
  OptionValue com2;     // the device path or URL of COM2, over $QUILLMAR_COM2
  OptionValue echo;     // --echo auto|on|off: the removal of the line's echo
  // The unattended runs (run_options.h reads them).
  OptionValue survey, poll, check;
  OptionValue range, tries, expect, address, forSeconds, cycles, maxLoss;
  OptionValue settings;  // --settings FILE, over QUILLMAR.CFG
  OptionValue report;    // --report FILE, repeatable
  OptionValue metrics;   // --metrics FILE.prom
};

enum class OptionsOutcome { Run, Help, Version, List, Refused };

struct ParsedOptions {
  OptionsOutcome outcome = OptionsOutcome::Run;
  ProgramOptions options;
  std::string refusal;  // one line, without its newline, for Refused
};

// argv[0] is the program's name and is not read.
ParsedOptions ParseOptions(int argc, const char* const* argv);

// A device path as an option may give it: not empty, shorter than PATH_MAX, no control bytes.
bool UsablePath(std::string_view path);

// Empty when `name` is a usable device path or port URL (port_url.h); otherwise the start of
// its refusal, naming `source` (an option or an environment variable): "not a usable URL for
// --com1 (no port):".
std::string PortNameRefusal(std::string_view source, std::string_view name);

// An argument as it may be shown on a terminal: printable ASCII as it is, a backslash doubled,
// every other byte as \xHH, and cut after kShownArgumentBytes bytes of the argument ("...").
constexpr size_t kShownArgumentBytes = 64;
std::string ShowArgument(std::string_view argument);

}  // namespace app
