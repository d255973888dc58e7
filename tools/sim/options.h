// The command line of quillmar-sim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qmsim {

struct Options {
  std::string link;                // --link PATH
  std::vector<int> addresses{1};   // --address LIST, ascending, no repeats
  std::vector<std::string> scans;  // --scan TEXT ...
  std::int64_t scanEveryMs = 0;    // --scan-every MS
  bool rs232 = false;              // --line rs232|rs485
  std::int64_t replyDelayMs = 0;   // --reply-delay MS
  bool silent = false;             // --silent
  bool pace = false;               // --pace
  bool echo = false;               // --echo
  std::int64_t latencyMs = 0;      // --latency MS; 0: bytes go to the console as they are sent
  std::string logPath;             // --log FILE; empty: standard error, or the --run default
  std::vector<std::string> run;    // --run COMMAND ARGS...
  bool help = false;               // --help
  bool version = false;            // --version
};

struct ParsedOptions {
  std::optional<Options> options;  // empty on error
  std::string error;               // one line, without the program name
};

ParsedOptions ParseOptions(const std::vector<std::string>& args);

// "1", "1,5,17", "0-127", "0-3,9": ascending, without repeats; nothing on error.
std::optional<std::vector<int>> ParseAddressList(const std::string& text);

// The range of --latency: what a USB adapter's latency timer can be set to.
inline constexpr std::int64_t kMinLatencyMs = 1;
inline constexpr std::int64_t kMaxLatencyMs = 255;

// The log file used with --run when --log is not given, in the current directory.
inline constexpr const char* kRunLogName = "quillmar-sim.log";

const char* Usage();

}  // namespace qmsim
