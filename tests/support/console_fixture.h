// The test platform for flows: a fresh text screen, scripted keys, a virtual clock, program
// end captured, a temporary current directory and every setting at its default.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/text_screen.h"
#include "platform/test/capturing_terminator.h"
#include "platform/test/scripted_keys.h"
#include "platform/test/sim_uart.h"
#include "platform/test/virtual_clock.h"

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the whole console from start-up until the program ends or the key script runs out.
  // Returns the exit code, or -1 when the script ran out first.
  int RunConsoleUntilIdle();
  // Runs any procedure of the console until it returns, ends the program or runs out of keys.
  // Returns true when it returned by itself.
  template <typename F>
  bool RunUntilIdle(F&& procedure) {
    try {
      procedure();
      return true;
    } catch (const platform::KeyScriptEnded&) {
      return false;
    } catch (const platform::ProgramEnded& ended) {
      exitCode = ended.exitCode;
      report = ended.report;
      return false;
    }
  }

  // The characters of a row from `column`, `length` long.
  std::string Row(int row, int column = 1, int length = 80) const;
  uint8_t Attr(int column, int row) const { return platform::CellAt(column, row).attr; }
  uint64_t Bells() const { return platform::TextScreen.bells; }
  // Writes a configuration file in the temporary directory.
  void WriteConfig(std::string_view contents) const;
  std::string ReadConfig() const;

  platform::VirtualClock clock;
  platform::ScriptedKeys keys{clock};
  platform::CapturingTerminator terminator;
  // The serial card and the reader at the far end of its line, on the same virtual clock.
  platform::SimUart sim{clock};
  int exitCode = -1;
  std::string report;
  std::string directory;
  std::string previousDirectory;
};
