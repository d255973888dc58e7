// The configuration file: number conversion, the 23 columns both ways, damaged lines, and the
// fatal I/O errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "settings/config_file.h"
#include "settings/interface_settings.h"
#include "support/console_fixture.h"

namespace {

class ConfigFileTest : public ConsoleTest {};

TEST_F(ConfigFileTest, NumberConversion) {
  struct Case {
    const char* field;
    int32_t value;
  };
  const Case cases[] = {
      {"  7", 7},
      {"7  ", 0},
      {"", 0},
      {"   ", 0},
      {"12", 12},
      {"-5", -5},
      {"+5", 5},
      {"$1F", 31},
      {"$ff", 255},
      {"1x", 0},
      {"x", 0},
      {"-", 0},
      {"$", 0},
      {"$G", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", -2147483647 - 1},
      {"99999999999999999999", 0},
      {" 100", 100},
      {"0100", 100},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertConfigNumber(c.field), c.value) << c.field;
}

TEST_F(ConfigFileTest, DefaultsWriteTheDefaultLine) {
  SaveSettings();
  EXPECT_EQ(ReadConfig(), "43211  1No  100 1001001\r\n");
}

TEST_F(ConfigFileTest, EveryFieldHasItsColumns) {
  TInterfaceSettings& s = InterfaceSettings;
  s.unitAddress = 45;
  s.protocol.Assign("Yes");
  s.pollingDelay = 250;
  s.pollTimeout = 1500;
  s.machineSpeed = 3;
  s.commPort = 2;
  s.baudIndex = 1;
  s.parityIndex = 2;
  s.dataBitsIndex = 1;
  s.stopBitsIndex = 2;
  s.colourScreen = true;
  s.pollRange = 5;
  s.displayAllPolls = false;
  EXPECT_EQ(FormatConfigLine().View(), "12122 45Yes 25015003140");

  SaveSettings();
  SetDefaultSettings();
  LoadSettings();
  EXPECT_EQ(FormatConfigLine().View(), "12122 45Yes 25015003140");
  EXPECT_EQ(currentAddress, 45);
  EXPECT_EQ(terminalAddress, 45);
}

struct LineCase {
  const char* line;
  const char* rewritten;  // the line SaveSettings writes back after loading it
  uint8_t currentAddress;
};

TEST_F(ConfigFileTest, LinesReadBackAsTheColumnsSay) {
  const LineCase cases[] = {
      // 21 characters: "01" appended gives poll range 1 and display all polls on.
      {"43211  1No  100 10010", "43211  1No  100 1001001", 1},
      // 22 characters: column 23 is the 0 of the appended "01".
      {"43211  1No  100 100109", "43211  1No  100 1001090", 1},
      // A blank after the digits reads as 0, which is a valid address.
      {"432117  No  100 1001001", "43211  0No  100 1001001", 0},
      {"43211  5No  100 1001001", "43211  5No  100 1001001", 5},
      {"43211300No  100 1001001", "43211300No  100 1001001", 44},
      // Machine speed blank reads 0, out of its range: the default 1.
      {"43211  1No   50   0 000", "43211  1No   50   01000", 1},
      // Damaged: out-of-range indices, port and speed, a negative delay, a protocol that is
      // neither text, letters: every such field takes its default.
      {"95030-12xyz-100abcd0000", "43211  1No  100   01000", 1},
      // Short lines: the appended "01" lands in the first missing columns, the empty fields
      // read 0 and only those outside their range take the default.
      {"", "41211  0No    0   01000", 0},
      {"4321", "43211  1No    0   01000", 1},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    SetDefaultSettings();
    WriteConfig(std::string(c.line) + "\r\n");
    LoadSettings();
    EXPECT_GE(InterfaceSettings.baudIndex, 1);
    EXPECT_LE(InterfaceSettings.baudIndex, kBaudRateCount);
    EXPECT_EQ(currentAddress, c.currentAddress);
    EXPECT_EQ(FormatConfigLine().View(), c.rewritten);
  }
}

TEST_F(ConfigFileTest, LineEndingsAndLongLines) {
  for (const char* ending : {"\r\n", "\n", ""}) {
    SetDefaultSettings();
    WriteConfig(std::string("21122 45Yes 25015003140") + ending + "second line\r\n");
    LoadSettings();
    EXPECT_EQ(FormatConfigLine().View(), "21122 45Yes 25015003140") << int(ending[0]);
  }
  SetDefaultSettings();
  WriteConfig("12122 45Yes 25015003140" + std::string(400, '9') + "\r\n");
  LoadSettings();
  EXPECT_EQ(FormatConfigLine().View(), "12122 45Yes 25015003140");
}

TEST_F(ConfigFileTest, NoFileKeepsTheDefaults) {
  LoadSettings();
  EXPECT_EQ(FormatConfigLine().View(), "43211  1No  100 1001001");
  EXPECT_EQ(currentAddress, 1);
  EXPECT_EQ(terminalAddress, 1);
}

TEST_F(ConfigFileTest, RebuildNumberText) {
  EXPECT_EQ(RebuildNumberText(0, 3).View(), "000");
  EXPECT_EQ(RebuildNumberText(7, 3).View(), "007");
  EXPECT_EQ(RebuildNumberText(100, 4).View(), "0100");
  EXPECT_EQ(RebuildNumberText(9999, 4).View(), "9999");
}

TEST_F(ConfigFileTest, ReadErrorIsFatalWithTheErrorNumber) {
  // A regular file whose reading fails: the process's own memory, read at address 0 (EIO).
  std::filesystem::create_symlink("/proc/self/mem", "QUILLMAR.CFG");
  EXPECT_FALSE(RunUntilIdle([] { LoadSettings(); }));
  EXPECT_EQ(exitCode, EIO);
  EXPECT_EQ(report.rfind("Runtime error 5 at ", 0), 0u) << report;
  EXPECT_EQ(report.back(), '.');
}

TEST_F(ConfigFileTest, ADirectoryReadsAsNoFile) {
  std::filesystem::create_directory("QUILLMAR.CFG");
  EXPECT_TRUE(RunUntilIdle([] { LoadSettings(); }));
  EXPECT_EQ(FormatConfigLine().View(), "43211  1No  100 1001001");
}

TEST_F(ConfigFileTest, ReadOnlyFileIsAFatalSaveErrorAndStaysIntact) {
  WriteConfig("21122 45Yes 25015003140\r\n");
  chmod("QUILLMAR.CFG", 0444);
  EXPECT_FALSE(RunUntilIdle([] { SaveSettings(); }));
  EXPECT_EQ(exitCode, EACCES);
  EXPECT_EQ(report, "Runtime error 13 at SaveSettings creating QUILLMAR.CFG.");
  EXPECT_EQ(ReadConfig(), "21122 45Yes 25015003140\r\n");
  EXPECT_EQ(std::filesystem::status("QUILLMAR.CFG").permissions(), std::filesystem::perms(0444));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                          std::filesystem::directory_iterator()),
            1)
      << "no new file left behind";
}

}  // namespace
