// What a run without a terminal writes: the hidden name of a replaced file's new contents.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/text_file.h"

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

}  // namespace
