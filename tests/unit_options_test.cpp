// The command line's option table: what runs, what is refused, and how a refused argument is
// shown (escaped, cut, one line).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/port_url.h"
#include "app/run_options.h"

namespace {

using app::OptionsOutcome;

// The result's option values point into `arguments`, which the caller keeps.
app::ParsedOptions Parse(const std::vector<std::string>& arguments) {
  // Slot 0 holds the program name, as in main's argv, so the count passed on is one more than the
  // number of arguments. Unlike main's argv there is no null pointer after the last entry, so the
  // parser has to go by the count.
  std::vector<const char*> argv = {"quillmar"};
  // c_str() points into the caller's strings, so the characters outlive this function although
  // argv itself does not. Changing or destroying the caller's vector would leave the parsed values
  // dangling.
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  return app::ParseOptions(static_cast<int>(argv.size()), argv.data());
}

// The rows also pin which complaint wins when a line has several faults. An unknown argument beats
// a misplaced lone option: "--help --bogus" is refused for '--bogus'. Of two lone options the
// first is named, so "--help --version" blames '--help'.
TEST(Options, WhatEachCommandLineDoes) {
  struct Case {
    std::vector<std::string> arguments;
    OptionsOutcome outcome;
    // This text is compared in the other outcomes too, so a line that is not refused has to leave
    // the refusal empty.
    const char* refusal;  // for Refused
  };
  // A repeated option is reported by its later spelling: "-h --help" names '--help', which also
  // shows that both forms are one option, and "--echo on --echo=on" names '--echo=on'. A missing
  // value and an empty one are different faults: "--com1" at the end of the line needs a value,
  // while "--com1=" has one, the empty string, which then fails as a path.
  const Case cases[] = {
      {{}, OptionsOutcome::Run, ""},
      {{"--help"}, OptionsOutcome::Help, ""},
      {{"-h"}, OptionsOutcome::Help, ""},
      {{"--version"}, OptionsOutcome::Version, ""},
      {{"--help", "--bogus"},
       OptionsOutcome::Refused,
       "quillmar: unknown argument '--bogus' (try --help)"},
      {{"--version", "extra"},
       OptionsOutcome::Refused,
       "quillmar: unknown argument 'extra' (try --help)"},
      {{"--help", "--version"},
       OptionsOutcome::Refused,
       "quillmar: option only works alone: '--help' (try --help)"},
      {{"--version", "--version"},
       OptionsOutcome::Refused,
       "quillmar: option given twice: '--version' (try --help)"},
      {{"-h", "--help"},
       OptionsOutcome::Refused,
       "quillmar: option given twice: '--help' (try --help)"},
      {{"--help=yes"},
       OptionsOutcome::Refused,
       "quillmar: option takes no value: '--help=yes' (try --help)"},
      {{"--"}, OptionsOutcome::Refused, "quillmar: unknown argument '--' (try --help)"},
      {{""}, OptionsOutcome::Refused, "quillmar: unknown argument '' (try --help)"},
      {{"--helpx"}, OptionsOutcome::Refused, "quillmar: unknown argument '--helpx' (try --help)"},
      {{"--capture", "line.log", "--stats=polls.csv"}, OptionsOutcome::Run, ""},
      {{"--capture"},
       OptionsOutcome::Refused,
       "quillmar: option needs a value: '--capture' (try --help)"},
      {{"--stats=a.csv", "--stats", "b.csv"},
       OptionsOutcome::Refused,
       "quillmar: option given twice: '--stats' (try --help)"},
      {{"--capture", "line.log", "--help"},
       OptionsOutcome::Refused,
       "quillmar: option only works alone: '--help' (try --help)"},
      {{"--list"}, OptionsOutcome::List, ""},
      {{"--list", "--com1", "/dev/ttyUSB0"},
       OptionsOutcome::Refused,
       "quillmar: option only works alone: '--list' (try --help)"},
      {{"--com1=/dev/ttyUSB0", "--list"},
       OptionsOutcome::Refused,
       "quillmar: option only works alone: '--list' (try --help)"},
      {{"--list=all"},
       OptionsOutcome::Refused,
       "quillmar: option takes no value: '--list=all' (try --help)"},
      {{"--com1", "/dev/ttyUSB0", "--com2=/dev/ttyS4"}, OptionsOutcome::Run, ""},
      {{"--com1"},
       OptionsOutcome::Refused,
       "quillmar: option needs a value: '--com1' (try --help)"},
      {{"--com2", "a", "--com2", "b"},
       OptionsOutcome::Refused,
       "quillmar: option given twice: '--com2' (try --help)"},
      {{"--com1="},
       OptionsOutcome::Refused,
       "quillmar: not a usable path for --com1: '' (try --help)"},
      {{"--com2", ""},
       OptionsOutcome::Refused,
       "quillmar: not a usable path for --com2: '' (try --help)"},
      {{"--com1", "/dev/tty\x1b[2J"},
       OptionsOutcome::Refused,
       "quillmar: not a usable path for --com1: '/dev/tty\\x1B[2J' (try --help)"},
      {{"--com2=a\tb"},
       OptionsOutcome::Refused,
       "quillmar: not a usable path for --com2: 'a\\x09b' (try --help)"},
      {{"--com1", "x\x7f"},
       OptionsOutcome::Refused,
       "quillmar: not a usable path for --com1: 'x\\x7F' (try --help)"},
      {{"--com1", "/dev/ttyUSB0", "stray"},
       OptionsOutcome::Refused,
       "quillmar: unknown argument 'stray' (try --help)"},
      {{"--echo", "on"}, OptionsOutcome::Run, ""},
      {{"--echo=off"}, OptionsOutcome::Run, ""},
      {{"--echo", "auto"}, OptionsOutcome::Run, ""},
      {{"--echo"},
       OptionsOutcome::Refused,
       "quillmar: option needs a value: '--echo' (try --help)"},
      {{"--echo", "ON"},
       OptionsOutcome::Refused,
       "quillmar: --echo takes auto, on or off, not 'ON' (try --help)"},
      {{"--echo="},
       OptionsOutcome::Refused,
       "quillmar: --echo takes auto, on or off, not '' (try --help)"},
      {{"--echo", "on", "--echo=on"},
       OptionsOutcome::Refused,
       "quillmar: option given twice: '--echo=on' (try --help)"},
      {{"--help", "--echo", "on"},
       OptionsOutcome::Refused,
       "quillmar: option only works alone: '--help' (try --help)"},
  };
  // The whole message is compared, not just its start, so a change in wording, quoting or escaping
  // has to be made in this table as well.
  for (const Case& c : cases) {
    std::string line;
    // The brackets keep an empty argument visible in the trace: one empty argument shows as "[]",
    // no arguments as nothing.
    for (const std::string& a : c.arguments) line += "[" + a + "]";
    SCOPED_TRACE(line);
    const app::ParsedOptions parsed = Parse(c.arguments);
    EXPECT_EQ(parsed.outcome, c.outcome);
    EXPECT_EQ(parsed.refusal, c.refusal);
  }
  // The table only checks that "--echo off" is accepted; here the value itself is read. The
  // arguments have a name because the parsed text points into them and is read after Parse has
  // returned.
  const std::vector<std::string> echo = {"--echo", "off"};
  const app::ParsedOptions parsed = Parse(echo);
  EXPECT_TRUE(parsed.options.echo.given);
  EXPECT_EQ(parsed.options.echo.text, "off");
}

// For these two files the parser does not judge the value: a name that looks like an option and a
// lone "-" both go through unchanged.
TEST(Options, TheCaptureAndStatisticsFilesAreTakenAsGivenInBothForms) {
  // Three arguments make two options. "--stats" takes "--capture" as its value, so "--capture=-"
  // is the first capture option and not a repeated one.
  const std::vector<std::string> both = {"--stats", "--capture", "--capture=-"};
  const app::ParsedOptions spaced = Parse(both);
  ASSERT_EQ(spaced.outcome, OptionsOutcome::Run) << spaced.refusal;
  EXPECT_EQ(spaced.options.stats.text, "--capture");  // a value is whatever follows
  EXPECT_EQ(spaced.options.capture.text, "-");
  // With only one of the two on the line, the given flag has to tell the absent option from the
  // present one.
  const std::vector<std::string> statsOnly = {"--stats=x"};
  const app::ParsedOptions joined = Parse(statsOnly);
  EXPECT_TRUE(joined.options.stats.given);
  EXPECT_FALSE(joined.options.capture.given);
  EXPECT_EQ(joined.options.stats.text, "x");
}

// A device path has to be non-empty, free of control bytes and shorter than PATH_MAX. The empty
// path is covered by the table of command lines above.
TEST(Options, DevicePathsReachTheOptionsAndAreUsableUpToPathMax) {
  // The options come in the order com2, com1 and in different forms, so a value stored by position
  // instead of by name would show up here.
  const std::vector<std::string> both = {"--com2", "/dev/serial/by-id/usb-\xc3\xa9-if00",
                                         "--com1=reader=1"};
  const app::ParsedOptions parsed = Parse(both);
  ASSERT_EQ(parsed.outcome, OptionsOutcome::Run);
  EXPECT_EQ(parsed.options.com1.text, "reader=1");  // only the first "=" ends the name
  EXPECT_EQ(parsed.options.com2.text, both[1]);     // bytes of UTF-8 names are no controls
  EXPECT_FALSE(parsed.options.list.given);

  // PATH_MAX counts the terminating null, so the longest path that fits has PATH_MAX - 1
  // characters.
  EXPECT_TRUE(app::UsablePath(std::string(PATH_MAX - 1, 'a')));
  EXPECT_FALSE(app::UsablePath(std::string(PATH_MAX, 'a')));
  // The slash makes this PATH_MAX + 1 characters, beyond the limit whichever way the terminating
  // null is counted.
  const std::vector<std::string> long_path = {"--com1", std::string("/").append(PATH_MAX, 'a')};
  const app::ParsedOptions refused = Parse(long_path);
  ASSERT_EQ(refused.outcome, OptionsOutcome::Refused);
  // The message quotes the refused path, so without the cut it would be longer than PATH_MAX
  // characters.
  EXPECT_LT(refused.refusal.size(), 200u) << "shown cut";
  // The loop starts at 1 because a null byte would end a command line argument and cannot be
  // inside one. It stops before 0x20, the space, which is no control byte; 0x7F has its own row in
  // the table of command lines.
  for (int control = 1; control < 0x20; ++control)
    EXPECT_FALSE(app::UsablePath(std::string("/dev/x") + char(control))) << control;
}

TEST(Options, PortUrlsAreTakenApartOrRefusedWithTheirReason) {
  struct Case {
    const char* name;
    bool ok;
    app::UrlScheme scheme;
    // In a refused row this column holds the expected reason, and the scheme and port are
    // placeholders that nothing compares.
    const char* host;  // or the reason of a refusal
    uint16_t port;
  };
  using app::UrlScheme;
  const Case cases[] = {
      {"tcp://127.0.0.1:2000", true, UrlScheme::kRawTcp, "127.0.0.1", 2000},
      {"rfc2217://reader-hall-3.plant:65535", true, UrlScheme::kRfc2217, "reader-hall-3.plant",
       65535},
      {"rfc2217://[::1]:1", true, UrlScheme::kRfc2217, "::1", 1},
      {"tcp://[fe80::1%eth0]:2000", false, UrlScheme::kRawTcp, "an IPv6 zone id is not supported",
       0},
      {"tcp://[::1:2000", false, UrlScheme::kRawTcp, "no ']' after the IPv6 address", 0},
      {"tcp://[1.2.3.4]:2000", false, UrlScheme::kRawTcp, "not an IPv6 address", 0},
      {"tcp://host", false, UrlScheme::kRawTcp, "no port", 0},
      {"tcp://host:", false, UrlScheme::kRawTcp, "no port", 0},
      {"tcp://:2000", false, UrlScheme::kRawTcp, "no host", 0},
      {"tcp://host:0", false, UrlScheme::kRawTcp, "the port is not a number from 1 to 65535", 0},
      {"tcp://host:65536", false, UrlScheme::kRawTcp, "the port is not a number from 1 to 65535",
       0},
      {"tcp://host:99999999999999999999", false, UrlScheme::kRawTcp,
       "the port is not a number from 1 to 65535", 0},
      {"tcp://host:20/", false, UrlScheme::kRawTcp, "the port is not a number from 1 to 65535", 0},
      {"tcp://us er:20", false, UrlScheme::kRawTcp, "not a host name", 0},
      {"tcp://-x:20", false, UrlScheme::kRawTcp, "not a host name", 0},
      {"telnet://host:23", false, UrlScheme::kRawTcp, "unknown scheme: tcp:// or rfc2217://", 0},
      {"TCP://host:23", false, UrlScheme::kRawTcp, "unknown scheme: tcp:// or rfc2217://", 0},
      {"tcp://host:23\x1b", false, UrlScheme::kRawTcp, "control bytes", 0},
      {"tcp://ho\x07st:23", false, UrlScheme::kRawTcp, "control bytes", 0},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(app::LooksLikeUrl(name));
    const app::ParsedPortUrl parsed = app::ParsePortUrl(name);
    EXPECT_EQ(parsed.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(parsed.url.scheme, c.scheme);
      EXPECT_EQ(parsed.url.host, c.host);
      EXPECT_EQ(parsed.url.port, c.port);
    } else {
      EXPECT_EQ(parsed.why, c.host);
    }
  }
  // The host alone has PATH_MAX characters, and the scheme and port add eight more. The reason has
  // to be the length, not the host name.
  const std::string longest = "tcp://" + std::string(PATH_MAX, 'a') + ":1";
  EXPECT_EQ(app::ParsePortUrl(longest).why, "longer than PATH_MAX");
  // Device paths stay device paths, whatever they hold.
  for (const char* path : {"/dev/ttyUSB0", "reader", "./tcp://x:1", "1tcp://x:1", "://x"})
    EXPECT_FALSE(app::LooksLikeUrl(path)) << path;
}

// A bad URL makes Parse itself refuse the line, so the fault shows before any port is opened. The
// accepted text is kept as typed, not in its split form.
TEST(Options, AComPortUrlIsCheckedAsTheOptionIsRead) {
  const std::vector<std::string> good = {"--com1", "rfc2217://127.0.0.1:2217",
                                         "--com2=tcp://[::1]:7"};
  const app::ParsedOptions parsed = Parse(good);
  ASSERT_EQ(parsed.outcome, OptionsOutcome::Run) << parsed.refusal;
  EXPECT_EQ(parsed.options.com1.text, "rfc2217://127.0.0.1:2217");
  const std::vector<std::string> bad = {"--com2=rfc2217://reader"};
  // The reason found by ParsePortUrl stands in brackets between the option's name and the quoted
  // URL.
  EXPECT_EQ(Parse(bad).refusal,
            "quillmar: not a usable URL for --com2 (no port): 'rfc2217://reader' (try --help)");
  // The same check serves a name that did not come from an option. The result ends at the colon,
  // without the quoted URL and the hint that the parser's refusals carry.
  EXPECT_EQ(app::PortNameRefusal("QUILLMAR_COM1", "ftp://x:1"),
            "not a usable URL for QUILLMAR_COM1 (unknown scheme: tcp:// or rfc2217://):");
  // An empty result means that the name is usable.
  EXPECT_EQ(app::PortNameRefusal("QUILLMAR_COM1", "/dev/ttyUSB0"), "");
}

// Arguments are arbitrary bytes, and a refusal that repeated them raw could send control sequences
// to the terminal or break the message over several lines.
TEST(Options, RefusedArgumentsAreShownEscapedAndCut) {
  EXPECT_EQ(app::ShowArgument("plain-text 123"), "plain-text 123");
  EXPECT_EQ(app::ShowArgument("\x1b[2J\x07"), "\\x1B[2J\\x07");
  // A backslash is doubled, so a typed "\x0A" cannot be confused with an escaped newline. Bytes
  // from 0x7F up are escaped here too, although UsablePath accepts the high bytes of UTF-8 names.
  EXPECT_EQ(app::ShowArgument("a\\b\nc\x7f\xff"), "a\\\\b\\x0Ac\\x7F\\xFF");
  // The length comes from the string, not from a terminating null, so three null bytes give three
  // escapes.
  EXPECT_EQ(app::ShowArgument(std::string(3, '\0')), "\\x00\\x00\\x00");

  // Escaping turns one of these bytes into four characters, so showing them in full would take
  // 409600.
  const std::string huge(100 * 1024, '\x1b');
  const std::vector<std::string> arguments = {huge};
  const app::ParsedOptions parsed = Parse(arguments);
  ASSERT_EQ(parsed.outcome, OptionsOutcome::Refused);
  EXPECT_LT(parsed.refusal.size(), 400u);
  EXPECT_EQ(parsed.refusal.find('\x1b'), std::string::npos);
  EXPECT_EQ(parsed.refusal.find('\n'), std::string::npos);
  // The cut falls between escapes: a complete "\x1B" stands before the dots, never half of one,
  // and the closing quote is still there.
  EXPECT_NE(parsed.refusal.find("\\x1B...'"), std::string::npos) << parsed.refusal;
}

}  // namespace

namespace {

// Reading a run takes two stages. ParseOptions looks at the options one by one, and ReadRunRequest
// then checks their values and whether they go together.
TEST(RunOptions, WhatEachRunCommandLineAsksFor) {
  struct Case {
    std::vector<std::string> arguments;
    const char* refusal;  // "" when it is a run
  };
  // The accepted rows sit on the limits, such as address 127, 604800 seconds and 100 tries, and
  // refused rows lie one step beyond: 128, 604801 and 101. Reports may be repeated when their
  // kinds differ. "dir/.prom" is refused because nothing stands before the suffix.
  const Case cases[] = {
      {{"--survey"}, ""},
      {{"--survey", "--range", "5-9", "--tries", "100", "--expect", "5,7-8"}, ""},
      {{"--poll", "--address", "127", "--for", "604800", "--max-loss", "2.5"}, ""},
      {{"--poll", "--cycles", "4294967295"}, ""},
      {{"--check", "--address", "0", "--report", "a.tap", "--report", "a.xml"}, ""},
      {{"--survey", "--check"}, "quillmar: only one of --survey, --poll and --check: '--check'"},
      {{"--range", "1-2"},
       "quillmar: option only works with --survey, --poll or --check: '--range'"},
      {{"--settings", "x.cfg"},
       "quillmar: option only works with --survey, --poll or --check: '--settings'"},
      {{"--survey", "--for", "5"}, "quillmar: --for does not go with '--survey'"},
      {{"--check", "--range", "1"}, "quillmar: --range does not go with '--check'"},
      {{"--survey", "--range", "9-5"}, "quillmar: --range takes LOW-HIGH or one address"},
      {{"--survey", "--range", "0-128"}, "quillmar: --range takes LOW-HIGH or one address"},
      {{"--survey", "--range", "+5"}, "quillmar: --range takes LOW-HIGH or one address"},
      {{"--survey", "--tries", "0"}, "quillmar: --tries takes a number of passes, 1-100"},
      {{"--survey", "--tries", "101"}, "quillmar: --tries takes a number of passes, 1-100"},
      {{"--survey", "--expect", "1,,2"}, "quillmar: --expect takes addresses and ranges"},
      {{"--poll"}, "quillmar: --poll takes one of --for SECONDS and --cycles N: '--poll'"},
      {{"--poll", "--for", "1", "--cycles", "1"}, "quillmar: --poll takes one of --for"},
      {{"--poll", "--for", "604801"}, "quillmar: --for takes seconds, 1-604800"},
      {{"--poll", "--cycles", "0"}, "quillmar: --cycles takes a number of polls"},
      {{"--poll", "--cycles", "1", "--range", "1", "--address", "1"},
       "quillmar: --poll takes --range or --address, not both"},
      {{"--poll", "--cycles", "1", "--max-loss", "100.1"}, "quillmar: --max-loss takes"},
      {{"--survey", "--report", "a.txt"}, "quillmar: --report takes a .tap, .xml, .json or .html"},
      {{"--survey", "--report", "a.json", "--report", "b.json"},
       "quillmar: --report: a second file of the kind of 'b.json'"},
      {{"--survey", "--report", "a.tap", "--report", "a.tap"},
       "quillmar: --report given twice for 'a.tap'"},
      {{"--survey", "--metrics", "m.txt"}, "quillmar: --metrics takes a file named *.prom"},
      {{"--survey", "--metrics", "dir/.prom"}, "quillmar: --metrics takes a file named *.prom"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    const app::ParsedOptions parsed = Parse(c.arguments);
    // Even the faulty rows have to pass the first stage, or the refusal checked below would come
    // from the wrong place.
    ASSERT_EQ(parsed.outcome, OptionsOutcome::Run) << parsed.refusal;
    const app::RunRequestRead read = app::ReadRunRequest(parsed.options);
    // isRun is true for the refused rows too, also for "--range 1-2" without a mode. It tells that
    // run options were given, not that the request is good, so a caller has to look at the request
    // as well.
    EXPECT_TRUE(read.isRun);
    if (*c.refusal == '\0') {
      EXPECT_TRUE(read.request.has_value()) << read.refusal;
    } else {
      EXPECT_FALSE(read.request.has_value());
      // rfind with position 0 matches only at the start, so the table may give just the beginning
      // of a message.
      EXPECT_EQ(read.refusal.rfind(c.refusal, 0), 0u) << read.refusal;
    }
  }
  // A port option alone does not ask for a run.
  const std::vector<std::string> console = {"--com1", "/dev/pts/9"};
  EXPECT_FALSE(app::ReadRunRequest(Parse(console).options).isRun);
}

TEST(RunOptions, TheRangeTheExpectedAddressesAndTheDefaults) {
  // The options point into the arguments, which are kept while they are read.
  const std::vector<std::string> surveyArguments = {"--survey", "--expect", "33,40-42,33"};
  // The request is dereferenced without a check, so these arguments have to be valid ones. It is
  // not const because ApplyRange fills in the addresses to poll.
  app::RunRequest survey = *app::ReadRunRequest(Parse(surveyArguments).options).request;
  EXPECT_EQ(survey.poll.passes, 2u);
  // The range is expanded and the second 33 dropped.
  EXPECT_EQ(survey.expected, (std::vector<uint8_t>{33, 40, 41, 42}));
  EXPECT_EQ(app::ApplyRange(survey, 32, 63), "");  // the settings' range
  EXPECT_EQ(survey.poll.low, 32);
  EXPECT_EQ(survey.poll.high, 63);
  // The same request can be given another range. Now 33 lies outside 0-31, and it is shown with
  // three digits.
  EXPECT_EQ(app::ApplyRange(survey, 0, 31),
            "quillmar: --expect names an address outside the addresses polled: '033' (try --help)");

  const std::vector<std::string> oneArguments = {"--poll", "--address", "7", "--cycles", "3"};
  app::RunRequest one = *app::ReadRunRequest(Parse(oneArguments).options).request;
  // The address on the command line wins over the range passed in: low stays 7 and does not become
  // 0.
  EXPECT_EQ(app::ApplyRange(one, 0, 127), "");
  EXPECT_TRUE(one.poll.oneAddress);
  EXPECT_EQ(one.poll.low, 7);
  EXPECT_EQ(one.poll.cycles, 3u);
  // Only --cycles was given, so the time limit stays 0.
  EXPECT_EQ(one.poll.forMs, 0u);

  const std::vector<std::string> checkArguments = {"--check", "--report=a.html", "--report",
                                                   "b.json",  "--metrics",       "m.prom"};
  const app::ParsedOptions reports = Parse(checkArguments);
  const app::RunRequest check = *app::ReadRunRequest(reports.options).request;
  // Reports keep the order of the command line, and the format follows from the file's suffix.
  ASSERT_EQ(check.reports.size(), 2u);
  EXPECT_EQ(check.reports[0].path, "a.html");
  EXPECT_EQ(check.reports[1].format, capture::ReportFormat::kJson);
  EXPECT_EQ(check.metrics, "m.prom");
}

}  // namespace
