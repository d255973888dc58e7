/*
 * Turns the command line into an Options value or a one-line error, and holds the help text.
 * ParseOptions walks the arguments once from left to right and stops at the first one it cannot
 * accept, so a caller gets either a full set of options or a message, never a half-filled set.
 * Numbers pass through ParseNumber, which checks digits and range together, and address lists
 * through ParseAddressList, which builds on it. Nothing here prints or exits; that is left to the
 * caller.
 */
#include "options.h"

#include <algorithm>
#include <set>

namespace qmsim {

namespace {

// In microseconds this is 86,400,000,000, which needs the 64-bit type used for times.
constexpr std::int64_t kMaxMs = 24LL * 3600 * 1000;  // a day
constexpr int kMaxAddress = 127;

// Takes decimal digits only, so a sign, a space or a unit such as "5ms" gives nothing, while
// leading zeros are accepted. Both bounds are inclusive.
std::optional<std::int64_t> ParseNumber(const std::string& text, std::int64_t low,
                                        std::int64_t high) {
  // At most 12 digits keeps the value below 10^12, so the multiplication in the loop cannot
  // overflow before the range is checked.
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// A bar code text must fit a data packet and must not look like its framing.
bool UsableScanText(const std::string& text) {
  if (text.empty() || text.size() > 250) return false;
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a byte from 0x80 up would be negative and slip past the last
    // comparison without this cast.
    const auto b = static_cast<unsigned char>(c);
    return b == 0x00 || b == 0x02 || b == 0x03 || b == 0x0D || b >= 0x80;
  });
}

}  // namespace

// The limits and defaults in this text are written out by hand, so a change to the constants or to
// the defaults in Options has to be repeated here.
const char* Usage() {
  return "usage: quillmar-sim [options] [--run COMMAND [ARGS...]]\n"
         "  --link PATH        make PATH a symbolic link to the reader's device (removed at "
         "exit); a\n"
         "                     link left behind that names a device no longer there is "
         "replaced, so\n"
         "                     ending and starting again with the same PATH is a replug\n"
         "  --address LIST     unit addresses it answers to, e.g. 1 or 1,5,17 or 0-127 "
         "(default 1)\n"
         "  --scan TEXT        queue a bar code to deliver (may be repeated)\n"
         "  --scan-every MS    produce a sample Code 39 or Interleaved 2 of 5 bar code every MS "
         "ms\n"
         "  --line rs232|rs485 rs232: good reads are also sent at once as the bar code and CR "
         "(default rs485)\n"
         "  --reply-delay MS   wait this long before every answer (default 0)\n"
         "  --silent           never answer anything\n"
         "  --pace             send each byte no faster than the line's baud rate and format "
         "allow\n"
         "  --echo             send every byte received straight back, ahead of any answer, as "
         "a\n"
         "                     2-wire RS485 adapter whose receiver stays on\n"
         "  --latency MS       hand the bytes for the console over in chunks at MS ms ticks "
         "(1 to 255),\n"
         "                     as a USB adapter's latency timer (16 is the usual default, 1 "
         "low latency)\n"
         "  --log FILE         one line per event, with a timestamp (default: standard error; "
         "with\n"
         "                     --run, quillmar-sim.log in the current directory)\n"
         "  --run COMMAND ...  start COMMAND with QUILLMAR_COM1 naming the reader's device, keep "
         "serving\n"
         "                     until it exits, then exit with its exit code\n"
         "  -h, --help         print this help and exit\n"
         "  --version          print the version and exit\n";
}

std::optional<std::vector<int>> ParseAddressList(const std::string& text) {
  // The set gives the order and drops repeats: "5,1-2,1" comes out as 1, 2, 5.
  std::set<int> addresses;
  std::size_t start = 0;
  // Runs once per item, the last one having no comma after it. An empty text, or the end of "1,",
  // yields an empty item, which ParseNumber refuses, so the result is never an empty list.
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Only the first dash splits. In "1-2-3" the upper part is "2-3", which is not a number, and
    // in "-5" the lower part is empty; both fail the whole list.
    const std::size_t dash = item.find('-');
    if (dash == std::string::npos) {
      const auto a = ParseNumber(item, 0, kMaxAddress);
      if (!a) return std::nullopt;
      addresses.insert(static_cast<int>(*a));
    } else {
      const auto low = ParseNumber(item.substr(0, dash), 0, kMaxAddress);
      const auto high = ParseNumber(item.substr(dash + 1), 0, kMaxAddress);
      // Equal ends are fine, so "7-7" is just 7, but "9-3" is refused rather than swapped.
      if (!low || !high || *low > *high) return std::nullopt;
      for (auto a = *low; a <= *high; ++a) addresses.insert(static_cast<int>(a));
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return std::vector<int>(addresses.begin(), addresses.end());
}

// A repeated option overrides the earlier one, except --scan, which adds to the queue. --help and
// --version do not end the parsing, so a bad argument after them is still an error.
ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  Options o;
  auto fail = [](std::string message) { return ParsedOptions{std::nullopt, std::move(message)}; };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--run") {
      if (i + 1 >= args.size()) return fail("--run needs a command");
      // Everything after --run belongs to the command, even words that look like options here: in
      // "--run app --echo" the --echo goes to app. The simulator's own options must therefore come
      // first.
      o.run.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (name == "--silent") {
      o.silent = true;
      continue;
    }
    if (name == "--pace") {
      o.pace = true;
      continue;
    }
    if (name == "--echo") {
      o.echo = true;
      continue;
    }
    if (name == "--help" || name == "-h") {
      o.help = true;
      continue;
    }
    if (name == "--version") {
      o.version = true;
      continue;
    }
    // An option with a value must be named both here and in the chain below: missing here it is
    // reported as unknown, missing there its value is swallowed without effect.
    const bool takesValue = name == "--link" || name == "--address" || name == "--scan" ||
                            name == "--scan-every" || name == "--line" || name == "--reply-delay" ||
                            name == "--latency" || name == "--log";
    if (!takesValue) return fail("unknown option '" + name + "'");
    if (i + 1 >= args.size()) return fail(name + " needs a value");
    // The next argument is taken whatever it looks like, so "--log --pace" names a log file
    // "--pace" and does not switch pacing on.
    const std::string& value = args[++i];
    if (name == "--link") {
      if (value.empty()) return fail("--link needs a path");
      o.link = value;
    } else if (name == "--address") {
      auto list = ParseAddressList(value);
      if (!list)
        return fail("bad --address '" + value + "' (addresses 0 to 127, e.g. 1,5,17 or 0-127)");
      // Replaces the default address 1 instead of adding to it.
      o.addresses = std::move(*list);
    } else if (name == "--scan") {
      if (!UsableScanText(value)) {
        return fail("bad --scan text (1 to 250 bytes, no NUL, STX, ETX, CR or bytes from 0x80)");
      }
      o.scans.push_back(value);
    } else if (name == "--scan-every") {
      // Zero is refused because it stands for "off" in Options, which is had by leaving the option
      // out; --reply-delay does accept 0.
      auto ms = ParseNumber(value, 1, kMaxMs);
      if (!ms) return fail("bad --scan-every '" + value + "' (milliseconds, 1 or more)");
      o.scanEveryMs = *ms;
    } else if (name == "--line") {
      if (value != "rs232" && value != "rs485")
        return fail("bad --line '" + value + "' (rs232 or rs485)");
      o.rs232 = value == "rs232";
    } else if (name == "--reply-delay") {
      auto ms = ParseNumber(value, 0, kMaxMs);
      if (!ms) return fail("bad --reply-delay '" + value + "' (milliseconds)");
      o.replyDelayMs = *ms;
    } else if (name == "--latency") {
      auto ms = ParseNumber(value, kMinLatencyMs, kMaxLatencyMs);
      if (!ms) return fail("bad --latency '" + value + "' (milliseconds, 1 to 255)");
      o.latencyMs = *ms;
    } else if (name == "--log") {
      if (value.empty()) return fail("--log needs a file name");
      o.logPath = value;
    }
  }
  // The caller tells success by options being set, not by the error being empty.
  return {std::move(o), {}};
}

}  // namespace qmsim
