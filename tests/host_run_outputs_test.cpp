// What a run without a terminal writes and when: the hidden name of a replaced file's new
// contents, and the timed work the waits do.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/text_file.h"
#include "platform/host/process/host_wait.h"
#include "platform/host/process/monotonic_time.h"

namespace {

// The new contents of a file replaced by its path (a run's reports and metrics, the statistics,
// the settings) are hidden beside it under ".NAME.tmpXXXXXX" until they replace it: a reader
// of every "*.prom" of the directory (the node exporter's textfile collector) never takes them.
// A bare name (the settings in the current directory) gets its temporary name there.
TEST(ReplacedFile, TakesItsNewContentsUnderAHiddenNameWithoutItsExtension) {
  char pattern[] = "/tmp/qm-run-outputs-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  struct Case {
    std::string path;
    std::string temp;  // the temporary file's path but its six random letters and digits
  };
  const Case cases[] = {
      {dir.string() + "/quillmar-ttyUSB0.prom", dir.string() + "/.quillmar-ttyUSB0.prom.tmp"},
      {"QUILLMAR.CFG", ".QUILLMAR.CFG.tmp"},
  };
  for (const Case& c : cases) {
    platform::TextFile file;
    ASSERT_EQ(platform::CreateTextFile(file, c.path.c_str()), 0) << c.path;
    const std::string temp = file.tempName;
    EXPECT_EQ(temp.substr(0, c.temp.size()), c.temp);
    const std::string random = temp.size() > c.temp.size() ? temp.substr(c.temp.size()) : "";
    EXPECT_EQ(random.size(), 6u) << temp;
    EXPECT_TRUE(std::all_of(random.begin(), random.end(), [](char ch) {
      return std::isalnum(static_cast<unsigned char>(ch));
    })) << temp;
    ASSERT_EQ(platform::WriteTextBytes(file, "x 1\n"), 0);
    ASSERT_EQ(platform::CloseTextFile(file), 0);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::filesystem::current_path(before);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(names, (std::vector<std::string>{"QUILLMAR.CFG", "quillmar-ttyUSB0.prom"}));
}

// Due every 10 ms: done by the waits, and a wait still ends at its own deadline.
class EveryTenMs : public host::TimedWork {
 public:
  uint64_t DueAtNs() override { return next_; }
  void Due() override {
    ++count;
    next_ = host::MonotonicNs() + 10'000'000;
  }
  int count = 0;

 private:
  uint64_t next_ = host::MonotonicNs();
};

TEST(TimedWork, IsDoneByTheWaitsThatSleepWhenItIsDue) {
  EveryTenMs work;
  host::DoTimedWorkDuringWaits(&work);
  const uint64_t start = host::MonotonicNs();
  host::WaitUntilNs(start + 100'000'000);
  const uint64_t end = host::MonotonicNs();
  host::DoTimedWorkDuringWaits(nullptr);
  EXPECT_GE(end - start, 100'000'000u);
  EXPECT_LT(end - start, 2'000'000'000u);  // a generous ceiling
  EXPECT_GE(work.count, 5);
  const int done = work.count;
  host::WaitUntilNs(host::MonotonicNs() + 30'000'000);
  EXPECT_EQ(work.count, done);  // no longer asked for
}

}  // namespace
