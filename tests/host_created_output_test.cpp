// The output the console creates (the pcapng): what the look takes (a new path, an empty file, a
// FIFO) and what it refuses without opening or changing it; the wait for a FIFO's reader, ended
// by a reader, by its time or by a signal; and the names of one file that the outputs' same-file
// rule tells apart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/host/output/fifo_reader_wait.h"
#include "platform/host/output/output_conflicts.h"
#include "platform/host/output/user_output_file.h"

namespace {

using host::OutputFile;
using host::OutputUse;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Looked at and created as at start-up; the reason of the step that refused it.
OutputFile Created(const std::string& path) {
  OutputFile file = host::LookAtOutput(path, OutputUse::kCreate);
  if (file.reason.empty()) host::CreateOutput(file);
  return file;
}

class CreatedOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillmar-created-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(CreatedOutputTest, ANewOrEmptyFileOrAFifoIsTakenAndNothingElse) {
  const std::string fresh = dir + "/new.pcapng", empty = dir + "/empty.pcapng";
  const std::string full = dir + "/full.pcapng", fifo = dir + "/fifo";
  const std::string linked = dir + "/linked.pcapng";
  for (const std::string& path : {empty, linked}) std::ofstream out(path);
  { std::ofstream(full) << "kept\n"; }
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir + "/nowhere").c_str(), (dir + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink(linked.c_str(), (dir + "/to-empty").c_str()), 0);

  struct Refusal {
    std::string path;
    std::string reason;
  };
  for (const Refusal& r : {
           Refusal{full, "it exists and is not empty"},
           Refusal{dir, "Is a directory"},
           Refusal{"/dev/null", "it is neither a regular file nor a FIFO"},
           Refusal{dir + "/missing/x.pcapng", "No such file or directory"},
           Refusal{full + "/x.pcapng", "Not a directory"},
           Refusal{dir + "/dangling", "it is a symbolic link that names no file"},
           Refusal{"", "no file named"},
       }) {
    SCOPED_TRACE(r.path);
    const OutputFile looked = host::LookAtOutput(r.path, OutputUse::kCreate);
    EXPECT_EQ(looked.fd, -1);
    EXPECT_EQ(looked.reason, r.reason);
  }
  EXPECT_EQ(ReadFile(full), "kept\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/nowhere")) << "created through a link";

  // A new path is created at the second step only, exclusively: a link put there since the
  // look is refused, and what it names is not created.
  OutputFile late = host::LookAtOutput(dir + "/late.pcapng", OutputUse::kCreate);
  ASSERT_EQ(late.reason, "");
  EXPECT_FALSE(std::filesystem::exists(dir + "/late.pcapng"));
  ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (dir + "/late.pcapng").c_str()), 0);
  EXPECT_FALSE(host::CreateOutput(late));
  EXPECT_EQ(late.reason, "File exists");
  EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere"));

  for (const std::string& path : {fresh, empty, dir + "/to-empty"}) {
    SCOPED_TRACE(path);
    OutputFile opened = Created(path);
    ASSERT_GE(opened.fd, 0) << opened.reason;
    EXPECT_EQ(fcntl(opened.fd, F_GETFL) & O_NONBLOCK, O_NONBLOCK);
    EXPECT_EQ(write(opened.fd, "ab", 2), 2);
    host::CloseOutput(opened);
  }
  EXPECT_EQ(ReadFile(fresh), "ab");
  EXPECT_EQ(ReadFile(empty), "ab");
  EXPECT_EQ(ReadFile(linked), "ab");  // a link to an empty file is the user's choice
  // Taken once, the file is no longer empty: a second run is refused.
  EXPECT_EQ(Created(empty).reason, "it exists and is not empty");

  // A FIFO without a reader is to be waited for; with one it is taken.
  OutputFile opened = Created(fifo);
  EXPECT_EQ(opened.fd, -1);
  EXPECT_TRUE(opened.needsReader);
  EXPECT_EQ(opened.reason, "");
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  opened = Created(fifo);
  EXPECT_GE(opened.fd, 0) << opened.reason;
  host::CloseOutput(opened);
  close(reader);
}

// The wait for a FIFO's reader ends when one comes, when its time is up, when the path no longer
// names that FIFO, or at once on an ending signal; the last runs in a child, where a signal
// cannot hit another thread.
TEST_F(CreatedOutputTest, TheWaitForAFifosReaderEndsByAReaderItsTimeOrASignal) {
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int signal = -1;
  const host::FileIdentity looked = host::IdentifyFile(fifo);
  OutputFile file = host::LookAtOutput(fifo, OutputUse::kCreate);
  ASSERT_TRUE(file.needsReader);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(host::WaitForReader(file, looked, 200, signal));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(file.reason, "no process opened it for reading within 0.2 s");
  EXPECT_EQ(signal, 0);
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_LT(waited, std::chrono::seconds(2));

  // Another FIFO under the same name, read already, is not the one that was looked at.
  const std::string other = dir + "/other";
  ASSERT_EQ(mkfifo(other.c_str(), 0600), 0);
  file = host::LookAtOutput(fifo, OutputUse::kCreate);
  ASSERT_EQ(rename(other.c_str(), fifo.c_str()), 0);
  const int otherReader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(otherReader, 0);
  EXPECT_FALSE(host::WaitForReader(file, looked, 2000, signal));
  EXPECT_EQ(file.reason, "it changed while its reader was waited for");
  EXPECT_EQ(file.fd, -1);
  close(otherReader);

  struct Case {
    const char* name;
    bool reader;  // a reader comes after 100 ms; else SIGTERM then
  };
  for (const Case& c : {Case{"a reader", true}, Case{"SIGTERM", false}}) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int got = 0;
      OutputFile waiting = host::LookAtOutput(fifo, OutputUse::kCreate);
      if (!waiting.needsReader) _exit(101);
      const bool opened = host::WaitForReader(waiting, host::IdentifyFile(fifo), 20000, got);
      _exit(opened && waiting.fd >= 0 ? 100 : got);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int reader = -1;
    if (c.reader)
      reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    else
      kill(child, SIGTERM);
    const auto asked = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), c.reader ? 100 : SIGTERM);
    if (reader >= 0) close(reader);
  }
}

TEST_F(CreatedOutputTest, TwoPathsOfOneFile) {
  const std::string file = dir + "/a";
  { std::ofstream(file) << "x"; }
  ASSERT_EQ(symlink(file.c_str(), (dir + "/link").c_str()), 0);
  ASSERT_EQ(link(file.c_str(), (dir + "/hard").c_str()), 0);
  std::filesystem::create_directory(dir + "/sub");
  struct Case {
    std::string a, b;
    bool same;
  };
  for (const Case& c : {
           Case{file, dir + "/link", true},
           Case{file, dir + "/hard", true},
           Case{file, dir + "/sub/../a", true},
           Case{dir + "/new", dir + "/sub/../new", true},
           Case{dir + "/new", dir + "/other", false},
           Case{file, dir + "/new", false},
           Case{dir + "/new", dir + "/sub/new", false},
       }) {
    EXPECT_EQ(host::SameFile(host::IdentifyFile(c.a), host::IdentifyFile(c.b)), c.same)
        << c.a << " and " << c.b;
  }
}

}  // namespace
