// The one reader of small files from outside: only a regular file is read, never more than its
// bound, a FIFO or a directory under the name is not opened, and a link as the name's last part
// is followed only when asked.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/core/regular_file.h"

namespace {

TEST(RegularFile, OnlyARegularFileIsReadAndNoMoreThanTheBound) {
  char pattern[] = "/tmp/quillmar-regular-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  { std::ofstream(dir + "/file") << "0123456789"; }
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);  // no writer: opening it would block
  ASSERT_EQ(mkdir((dir + "/directory").c_str(), 0700), 0);
  ASSERT_EQ(symlink("file", (dir + "/link").c_str()), 0);
  struct Case {
    std::string name;
    bool followLink;
    std::optional<std::string> text;
    int error;
  };
  const Case cases[] = {
      {"file", true, "0123", 0},
      {"link", true, "0123", 0},
      {"link", false, std::nullopt, ELOOP},
      {"fifo", true, std::nullopt, EINVAL},
      {"directory", true, std::nullopt, EISDIR},
      {"missing", true, std::nullopt, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.followLink ? "" : ", no link followed"));
    errno = 0;
    const std::optional<std::string> text =
        platform::ReadRegularFile(dir + "/" + c.name, 4, c.followLink);
    EXPECT_EQ(text, c.text);
    if (!c.text) {
      EXPECT_EQ(errno, c.error);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
