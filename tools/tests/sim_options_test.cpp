// The simulator's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace qmsim {
namespace {

using Args = std::vector<std::string>;

TEST(SimOptions, Defaults) {
  // Kept in a named variable because the checks below read through its optional; the ASSERT stops
  // the test before an empty one is dereferenced.
  const ParsedOptions p = ParseOptions({});
  ASSERT_TRUE(p.options);
  EXPECT_EQ(p.options->addresses, std::vector<int>{1});
  EXPECT_FALSE(p.options->rs232);
  EXPECT_EQ(p.options->replyDelayMs, 0);
  EXPECT_EQ(p.options->scanEveryMs, 0);
  EXPECT_TRUE(p.options->logPath.empty());
  EXPECT_TRUE(p.options->run.empty());
  EXPECT_FALSE(p.options->version);
  EXPECT_TRUE(ParseOptions({"--version"}).options->version);
  EXPECT_FALSE(p.options->echo);
  EXPECT_EQ(p.options->latencyMs, 0);  // bytes go to the console as they are sent
}

TEST(SimOptions, EveryOption) {
  // "--silent" appears twice: the first sets the option, the second comes after "--run" and must
  // stay in the command's arguments. "--scan" may be repeated and keeps its order, and the space
  // in "B 2" does not split it.
  const ParsedOptions p = ParseOptions({"--link",
                                        "com1",
                                        "--address",
                                        "3",
                                        "--scan",
                                        "A1",
                                        "--scan",
                                        "B 2",
                                        "--scan-every",
                                        "3000",
                                        "--line",
                                        "rs232",
                                        "--reply-delay",
                                        "40",
                                        "--silent",
                                        "--pace",
                                        "--echo",
                                        "--latency",
                                        "16",
                                        "--log",
                                        "sim.log",
                                        "--run",
                                        "prog",
                                        "--silent",
                                        "x"});
  ASSERT_TRUE(p.options) << p.error;
  const Options& o = *p.options;
  EXPECT_EQ(o.link, "com1");
  EXPECT_EQ(o.addresses, std::vector<int>{3});
  EXPECT_EQ(o.scans, (Args{"A1", "B 2"}));
  EXPECT_EQ(o.scanEveryMs, 3000);
  EXPECT_TRUE(o.rs232);
  EXPECT_EQ(o.replyDelayMs, 40);
  EXPECT_TRUE(o.silent);
  EXPECT_TRUE(o.pace);
  EXPECT_TRUE(o.echo);
  EXPECT_EQ(o.latencyMs, 16);
  EXPECT_EQ(o.logPath, "sim.log");
  EXPECT_EQ(o.run, (Args{"prog", "--silent", "x"}));  // everything after --run is the command's
}

TEST(SimOptions, AddressLists) {
  // The result is sorted and free of duplicates, so "5,1,5" gives 1 and 5. Ranges include both
  // ends: "3-6" gives four addresses and "0-127" all 128.
  const struct {
    const char* text;
    std::vector<int> addresses;
  } good[] = {
      {"1", {1}},           {"0", {0}},
      {"127", {127}},       {"1,5,17", {1, 5, 17}},
      {"5,1,5", {1, 5}},    {"3-6", {3, 4, 5, 6}},
      {"0-1,9", {0, 1, 9}},
  };
  for (const auto& g : good) EXPECT_EQ(ParseAddressList(g.text), g.addresses) << g.text;
  EXPECT_EQ(ParseAddressList("0-127")->size(), 128u);
  // One bad part refuses the whole list: an empty item, a reversed range, a space, a hex prefix,
  // or a range that starts well but runs past 127.
  for (const char* bad : {"", "128", "-1", "1,", ",1", "5-1", "1-", "a", "1 ,2", "0x10", "1-200"}) {
    EXPECT_FALSE(ParseAddressList(bad)) << bad;
  }
}

// Both ends of the range, 1 and 255, are accepted. "016" must give 16: a parser that took the
// leading zero for octal would give 14.
TEST(SimOptions, LatencyTakesWhatAnAdaptersTimerCanBeSetTo) {
  const struct {
    const char* text;
    std::int64_t ms;
  } good[] = {{"1", 1}, {"16", 16}, {"255", 255}, {"016", 16}};
  for (const auto& g : good) {
    const ParsedOptions p = ParseOptions({"--latency", g.text});
    ASSERT_TRUE(p.options) << g.text << ": " << p.error;
    EXPECT_EQ(p.options->latencyMs, g.ms) << g.text;
  }
}

TEST(SimOptions, BadOptionsGiveOneLineErrors) {
  // Zero is refused for "--scan-every" and "--latency" although it is their default, so switching
  // either off means leaving it out. Numbers must be whole, without a unit. The scan texts refused
  // are an empty one, one with a CR inside and one of 251 characters.
  const Args bad[] = {
      {"--bogus"},
      {"-x"},
      {"--link"},
      {"--link", ""},
      {"--address", "128"},
      {"--address"},
      {"--scan", ""},
      {"--scan", std::string("A\rB")},
      {"--scan", std::string(251, 'x')},
      {"--scan-every", "0"},
      {"--scan-every", "10ms"},
      {"--line", "rs422"},
      {"--reply-delay", "-5"},
      {"--echo", "on"},  // a switch: its "value" is an unknown argument
      {"--latency"},
      {"--latency", "0"},
      {"--latency", "256"},
      {"--latency", "16ms"},
      {"--latency", ""},
      {"--latency", "-1"},
      {"--log", ""},
      {"--run"},
      {"1"},
  };
  for (const Args& args : bad) {
    // Names the failing case by its first two arguments; the size check covers options given
    // without a value.
    const std::string what = args[0] + (args.size() > 1 ? " " + args[1] : "");
    const ParsedOptions p = ParseOptions(args);
    // A refusal has two halves: no options at all, and a message that is neither empty nor broken
    // over lines.
    EXPECT_FALSE(p.options) << what;
    EXPECT_FALSE(p.error.empty()) << what;
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace qmsim
