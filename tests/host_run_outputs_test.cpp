// What a run without a terminal writes and when: outputs written whole by the replace rule (the
// old mode kept, a link replaced and not followed, a FIFO written in place, no temporary file
// left, a directory refused at start), two names of one file told apart from two files, and
// the timed work the waits do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/host/process/host_wait.h"
#include "platform/host/process/monotonic_time.h"
#include "platform/host/output/whole_file_output.h"

namespace {

class RunOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qm-run-outputs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Every name in the directory but `.` and `..`.
  std::string Names() const {
    std::string names;
    for (const char* name : {"r.json", "link.json", "target.json", "fifo.tap"})
      if (access(Path(name).c_str(), F_OK) == 0 || errno != ENOENT)
        names += std::string(name) + " ";
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      if (entry.path().filename().string().find(".tmp") != std::string::npos) names += "TEMPORARY";
    return names;
  }
  std::string dir_;
};

TEST_F(RunOutputs, AFileIsReplacedWholeWithItsModeAndALinkIsNotFollowed) {
  const std::string report = Path("r.json");
  EXPECT_EQ(host::CheckWholeFileOutput(report), "");
  EXPECT_EQ(host::WriteWholeFile(report, "first\n", true), "");
  chmod(report.c_str(), 0640);
  struct stat before {};
  stat(report.c_str(), &before);
  EXPECT_EQ(host::WriteWholeFile(report, "second\n", false), "");
  struct stat after {};
  stat(report.c_str(), &after);
  EXPECT_EQ(Read(report), "second\n");
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old

  std::ofstream(Path("target.json")) << "keep\n";
  ASSERT_EQ(symlink("target.json", Path("link.json").c_str()), 0);
  EXPECT_EQ(host::WriteWholeFile(Path("link.json"), "new\n", false), "");
  EXPECT_EQ(Read(Path("target.json")), "keep\n");
  struct stat link {};
  lstat(Path("link.json").c_str(), &link);
  EXPECT_TRUE(S_ISREG(link.st_mode));
  EXPECT_EQ(Names(), "r.json link.json target.json ");
}

TEST_F(RunOutputs, AFifoIsWrittenInPlaceAndADirectoryIsRefused) {
  const std::string fifo = Path("fifo.tap");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(host::CheckWholeFileOutput(fifo), "");
  EXPECT_EQ(host::WriteWholeFile(fifo, "x\n", false), "it is a FIFO that no process reads");
  std::string got;
  std::thread reader([&] { got = Read(fifo); });
  std::string reason;
  for (int i = 0; i < 200; ++i) {  // until the reader has opened its end
    reason = host::WriteWholeFile(fifo, "TAP version 13\n", false);
    if (reason.empty()) break;
    usleep(5000);
  }
  reader.join();
  EXPECT_EQ(reason, "");
  EXPECT_EQ(got, "TAP version 13\n");

  EXPECT_EQ(host::CheckWholeFileOutput(dir_), "Is a directory");
  EXPECT_NE(host::CheckWholeFileOutput(Path("none/r.json")).find("cannot take a new file"),
            std::string::npos);
  EXPECT_EQ(Names(), "fifo.tap ");
}

TEST_F(RunOutputs, TwoNamesOfOneFileAreTheSameOutput) {
  std::ofstream(Path("target.json")) << "x";
  ASSERT_EQ(symlink("target.json", Path("link.json").c_str()), 0);
  EXPECT_TRUE(host::SameOutputFile(Path("target.json"), Path("link.json")));
  EXPECT_TRUE(host::SameOutputFile(Path("new.tap"), dir_ + "/./new.tap"));
  EXPECT_FALSE(host::SameOutputFile(Path("new.tap"), Path("new.xml")));
  EXPECT_FALSE(host::SameOutputFile(Path("target.json"), Path("new.tap")));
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
