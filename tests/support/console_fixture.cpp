/*
 * Gives each test a temporary working directory and binds the fixture's own clock, keys, port and
 * terminator before console code runs. A console run then ends by returning or by an exception
 * that RunUntilIdle turns into a result.
 */
#include "support/console_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/clock.h"
#include "platform/core/key_source.h"
#include "platform/core/port_io.h"
#include "platform/core/program_end.h"
#include "platform/core/screen_presenter.h"
#include "settings/interface_settings.h"
#include "shell/startup.h"
#include "support/console_state.h"
#include "toolkit/keys.h"

void ConsoleTest::SetUp() {
  char pattern[] = "/tmp/quillmar-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  directory = pattern;
  previousDirectory = std::filesystem::current_path().string();
  std::filesystem::current_path(directory);

  platform::InitTextScreen();
  platform::BindClock(&clock);
  platform::BindKeySource(&keys);
  platform::BindPortIo(&sim);
  platform::BindProgramTerminator(&terminator);
  platform::BindScreenPresenter(nullptr);
  platform::SetExitProc(nullptr);
  ResetConsoleState();
}

void ConsoleTest::TearDown() {
  ResetConsoleState();
  platform::BindPortIo(nullptr);
  platform::SetExitProc(nullptr);
  // Leave the directory before it is removed; the error code keeps a failed removal from throwing
  // out of the clean-up.
  std::filesystem::current_path(previousDirectory);
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

int ConsoleTest::RunConsoleUntilIdle() {
  platform::SetExitProc(nullptr);
  // Cleared for repeated runs: RunUntilIdle writes it only when the program ends, so RunConsole
  // returning by itself also gives -1.
  exitCode = -1;
  RunUntilIdle([] { RunConsole(); });
  return exitCode;
}

std::string ConsoleTest::Row(int row, int column, int length) const {
  return std::string(platform::RowText(row, column, length));
}

void ConsoleTest::WriteConfig(std::string_view contents) const {
  std::ofstream out(directory + "/QUILLMAR.CFG", std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string ConsoleTest::ReadConfig() const {
  std::ifstream in(directory + "/QUILLMAR.CFG", std::ios::binary);
  std::stringstream buffer;
  // A missing file yields an empty string, the same as an empty file.
  buffer << in.rdbuf();
  return buffer.str();
}
