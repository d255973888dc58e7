// The settings file against every kind of path the file system can put under its name: each
// case starts the file side of the console (defaults, then LoadSettings) and saves once, in a
// child process with a bound on its time, so a hang or a spin fails the case instead of the
// run. Checked: what was loaded, how Save ended, and what is on the disk afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/core/program_end.h"
#include "settings/config_file.h"
#include "settings/interface_settings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kStartUpBound = std::chrono::seconds(10);       // generous: catches a hang or a spin
// Differs from kFileLine in one digit, 25015003140 to 25015007140, and in the CR LF, so a Save
// that wrote nothing, or lost another field, fails the comparison.
constexpr const char* kSaved = "21122 45Yes 25015007140\r\n";  // kFileLine, machine speed 7
constexpr const char* kFileLine = "21122 45Yes 25015003140";
constexpr const char* kDefaults = "43211  1No  100 1001001";
constexpr off_t kHuge = 50 * 1024 * 1024;

// In the child: the program's end is the process's end, with its code.
class ExitingTerminator : public platform::ProgramTerminator {
 public:
  // _exit skips the exit handlers and the stdio buffers the child inherited from the test runner
  // at fork, which exit would run and flush a second time. The parent sees the low eight bits of
  // the code, enough for the errno values the cases expect.
  [[noreturn]] void Terminate(int exitCode, const char*) override { _exit(exitCode); }
};

// A path that cannot be opened gives an empty string, so a missing file fails a comparison with
// expected text.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary, closed at the end of its statement, so the text is written before the
// mode is set. A mode of 0444 therefore does not hinder the writing, and chmod, unlike creation,
// is not cut by the umask.
void Write(const fs::path& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

// A sparse file of kHuge bytes that begins with `text`.
void WriteHuge(const fs::path& path, const std::string& text) {
  Write(path, text);
  // Growing a file this way fills it with zero bytes that take no disk space. After a text without
  // a newline the reader meets zeros, and no line end in all of the 50 MiB.
  ASSERT_EQ(truncate(path.c_str(), kHuge), 0);
}

unsigned Permissions(const fs::path& path) {
  // lstat looks at the entry itself, not at what a link points to. A missing entry gives 0, a mode
  // none of the cases expects.
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A child that a signal ended has finished true and exitCode -1; one that ran past the bound has
// finished false.
struct Outcome {
  bool finished = false;  // within the bound
  std::string loaded;     // the settings after start-up, as their line
  int exitCode = -1;      // 0: saved; otherwise the fatal error's code
};

// Start-up and one Save in `directory`, in a child process; the parent waits at most the bound.
Outcome StartAndSave(const fs::path& directory) {
  // The loaded line comes back through this pipe, the way Save ended through the child's exit
  // code.
  int report[2];
  if (pipe(report) != 0) return {};
  const pid_t child = fork();
  // The child leaves only through _exit: returning would run the rest of the tests a second time
  // in a copy of the runner.
  if (child == 0) {
    close(report[0]);
    static ExitingTerminator terminator;
    platform::BindProgramTerminator(&terminator);
    // LoadSettings and SaveSettings take no path, so the working directory selects the case.
    // Changing it in the child leaves the runner's own alone. The codes 120 and 121 tell a failed
    // preparation from the errno values a Save may end with.
    if (chdir(directory.c_str()) != 0) _exit(120);
    // The defaults come first, so that they remain where LoadSettings finds nothing it can read;
    // those cases expect kDefaults.
    SetDefaultSettings();
    LoadSettings();
    // The line is taken before machineSpeed changes, so the parent sees what was loaded and not
    // the 7 about to be saved.
    const ShortString line = FormatConfigLine();
    if (write(report[1], line.View().data(), line.View().size()) < 0) _exit(121);
    close(report[1]);
    InterfaceSettings.machineSpeed = 7;
    SaveSettings();
    // Reached only when SaveSettings returns; a fatal error has ended the process through the
    // terminator by then.
    _exit(0);
  }
  // While the parent held its own copy of the writing end, read would never report the end of the
  // data, even after the child had closed its end.
  close(report[1]);
  Outcome outcome;
  const auto end = Clock::now() + kStartUpBound;
  int status = 0;
  bool reading = true;
  // A turn waits at most 10 ms in poll, or 1 ms once the pipe has ended, so both the child's end
  // and the deadline are noticed soon.
  for (;;) {
    if (reading) {
      pollfd wait{report[0], POLLIN, 0};
      // poll also reports a closed pipe, where read gives 0. Polling it further would return at
      // once each time, hence the switch to sleeping.
      if (poll(&wait, 1, 10) == 1) {
        char buffer[256];
        const ssize_t n = read(report[0], buffer, sizeof buffer);
        if (n > 0)
          outcome.loaded.append(buffer, static_cast<size_t>(n));
        else
          reading = false;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (waitpid(child, &status, WNOHANG) == child) {
      outcome.finished = true;
      break;
    }
    if (Clock::now() > end) {
      kill(child, SIGKILL);
      // SIGKILL cannot be caught, so this wait ends; it also keeps a zombie from being left
      // behind. finished stays false.
      waitpid(child, &status, 0);
      break;
    }
  }
  close(report[0]);
  if (outcome.finished && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  return outcome;
}

// One row: prepare fills an empty directory, loaded and saveExit are what the child must report,
// and check looks at the disk after the child has ended.
struct Case {
  const char* kind;
  std::function<void(const fs::path&)> prepare;
  const char* loaded;
  int saveExit;
  std::function<void(const fs::path&)> check;
};

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillmar-cfg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // Links are removed, not followed, so the devices and files that the cases link to are not
    // touched.
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
};

// Nothing but the entries the case made is left, in any directory of the case.
void ExpectNoNewFileLeft(const fs::path& directory) {
  // The iterator does not descend through links to directories. Only names containing .tmp count,
  // so a planted QUILLMAR.CFG.new passes.
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << entry.path();
  }
}

void ExpectSavedRegular(const fs::path& dir, unsigned mode) {
  // symlink_status does not follow a link, so a link to a regular file fails here.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "QUILLMAR.CFG")));
  EXPECT_EQ(Contents(dir / "QUILLMAR.CFG"), kSaved);
  EXPECT_EQ(Permissions(dir / "QUILLMAR.CFG"), mode);
}

// A file of someone else's that a planted link points at: never written.
void PlantVictim(const fs::path& dir) { Write(dir / "victim", "secret\n", 0600); }
void ExpectVictimIntact(const fs::path& dir) {
  EXPECT_EQ(Contents(dir / "victim"), "secret\n");
  EXPECT_EQ(Permissions(dir / "victim"), 0600u);
}

TEST_F(SettingsFileTest, EveryKindOfPathStartsAtOnceAndSavesSafely) {
  const std::string line = std::string(kFileLine) + "\r\n";
  const Case cases[] = {
      {"regular file, its mode kept",
       [&](const fs::path& d) { Write(d / "QUILLMAR.CFG", line, 0640); }, kFileLine, 0,
       [](const fs::path& d) { ExpectSavedRegular(d, 0640); }},
      {"missing", [](const fs::path&) {}, kDefaults, 0,
       [](const fs::path& d) {
         // The defaults with the machine speed set to 7: 1001001 becomes 1007001.
         EXPECT_EQ(Contents(d / "QUILLMAR.CFG"), "43211  1No  100 1007001\r\n");
       }},
      {"directory", [](const fs::path& d) { fs::create_directory(d / "QUILLMAR.CFG"); }, kDefaults,
       EISDIR, [](const fs::path& d) { EXPECT_TRUE(fs::is_directory(d / "QUILLMAR.CFG")); }},
      {"FIFO", [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "QUILLMAR.CFG").c_str(), 0644), 0); },
       kDefaults, EINVAL, [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(d / "QUILLMAR.CFG")); }},
      {"link to a character device (/dev/null)",
       [](const fs::path& d) { fs::create_symlink("/dev/null", d / "QUILLMAR.CFG"); }, kDefaults,
       EINVAL,
       [](const fs::path& d) {
         // The link must still be there and its target still a device: run as root, a Save that
         // renamed a new file over the target would replace /dev/null for the whole system.
         EXPECT_EQ(fs::read_symlink(d / "QUILLMAR.CFG"), "/dev/null");
         EXPECT_TRUE(fs::is_character_file("/dev/null"));
       }},
      {"link to an endless device (/dev/zero)",
       [](const fs::path& d) { fs::create_symlink("/dev/zero", d / "QUILLMAR.CFG"); }, kDefaults,
       EINVAL, [](const fs::path&) { EXPECT_TRUE(fs::is_character_file("/dev/zero")); }},
      {"huge, its first line first",
       [&](const fs::path& d) { WriteHuge(d / "QUILLMAR.CFG", line); }, kFileLine, 0,
       [](const fs::path& d) { ExpectSavedRegular(d, 0644); }},
      {"huge, no newline at all",
       [](const fs::path& d) { WriteHuge(d / "QUILLMAR.CFG", std::string(kFileLine)); }, kFileLine,
       0, [](const fs::path& d) { ExpectSavedRegular(d, 0644); }},
      {"no newline", [](const fs::path& d) { Write(d / "QUILLMAR.CFG", kFileLine); }, kFileLine, 0,
       [](const fs::path& d) { ExpectSavedRegular(d, 0644); }},
      {"planted .new symbolic link",
       [&](const fs::path& d) {
         Write(d / "QUILLMAR.CFG", line);
         PlantVictim(d);
         // A Save that opened this name for writing would go through the link and overwrite the
         // victim.
         fs::create_symlink(d / "victim", d / "QUILLMAR.CFG.new");
       },
       kFileLine, 0,
       [](const fs::path& d) {
         ExpectVictimIntact(d);
         ExpectSavedRegular(d, 0644);
         EXPECT_TRUE(fs::is_symlink(d / "QUILLMAR.CFG.new"));
       }},
      {"planted .new hard link",
       [&](const fs::path& d) {
         Write(d / "QUILLMAR.CFG", line);
         PlantVictim(d);
         // A hard link is a regular file to every check of its type, and refusing symbolic links
         // does not stop it; writing to it would change the victim.
         fs::create_hard_link(d / "victim", d / "QUILLMAR.CFG.new");
       },
       kFileLine, 0,
       [](const fs::path& d) {
         ExpectVictimIntact(d);
         ExpectSavedRegular(d, 0644);
         // Still two names for one file: the planted entry was neither removed nor replaced.
         EXPECT_EQ(fs::hard_link_count(d / "victim"), 2u);
       }},
      {"read-only", [&](const fs::path& d) { Write(d / "QUILLMAR.CFG", line, 0444); }, kFileLine,
       EACCES,
       [&](const fs::path& d) {
         EXPECT_EQ(Contents(d / "QUILLMAR.CFG"), line);
         EXPECT_EQ(Permissions(d / "QUILLMAR.CFG"), 0444u);
       }},
      {"symbolic link to the real file elsewhere",
       [&](const fs::path& d) {
         // The link's target is relative to the directory of the link. Save must write to the file
         // behind it and keep the link, its text and the target's mode of 0600.
         fs::create_directory(d / "real");
         Write(d / "real" / "settings", line, 0600);
         fs::create_symlink("real/settings", d / "QUILLMAR.CFG");
       },
       kFileLine, 0,
       [](const fs::path& d) {
         EXPECT_EQ(fs::read_symlink(d / "QUILLMAR.CFG"), "real/settings");
         EXPECT_EQ(Contents(d / "real" / "settings"), kSaved);
         EXPECT_EQ(Permissions(d / "real" / "settings"), 0600u);
       }},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // A directory of its own for each case, root_/1 for the first, so nothing one case leaves can
    // reach the next.
    const fs::path directory = root_ / std::to_string(++number);
    fs::create_directory(directory);
    c.prepare(directory);
    const Outcome outcome = StartAndSave(directory);
    // A hang ends the whole test here, since the checks below need a finished child; their own
    // failures let the later cases run.
    ASSERT_TRUE(outcome.finished) << "start-up and Save did not end within the bound";
    EXPECT_EQ(outcome.loaded, c.loaded);
    EXPECT_EQ(outcome.exitCode, c.saveExit);
    c.check(directory);
    ExpectNoNewFileLeft(directory);
  }
}

TEST_F(SettingsFileTest, AnotherUsersLinkInASharedStickyDirectoryIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to give a link to another user";
  const fs::path shared = root_ / "shared";
  fs::create_directory(shared);
  // Set explicitly because create_directory gives no sticky bit and is subject to the umask.
  chmod(shared.c_str(), 01777);
  PlantVictim(root_);
  fs::create_symlink(root_ / "victim", shared / "QUILLMAR.CFG");
  // lchown changes the link and not the victim. The link's owner, 4242, is then neither the user
  // who follows it nor the owner of the directory, the combination Linux can refuse to follow in a
  // sticky directory open to all.
  ASSERT_EQ(lchown((shared / "QUILLMAR.CFG").c_str(), 4242, 4242), 0);
  const Outcome outcome = StartAndSave(shared);
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.exitCode, EACCES);
  ExpectVictimIntact(root_);
  EXPECT_TRUE(fs::is_symlink(shared / "QUILLMAR.CFG"));
  // Searching from root_ covers both the shared directory and the one that holds the victim.
  ExpectNoNewFileLeft(root_);
}

}  // namespace
