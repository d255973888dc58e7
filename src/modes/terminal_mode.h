// Terminal mode: a raw terminal on the reader's line, every byte shown both ways.
#pragma once

#include <cstdint>

#include "platform/core/screen_presenter.h"

// Cell of the last character shown in the output area (columns 2-79, rows 9-22). Each entry
// starts them at column 1, row 9, just before the area's first cell.
extern uint8_t terminalColumn;
extern uint8_t terminalRow;
// The output position and what was last presented, as at program start.
void ResetTerminalModeState();

// Under traffic the grid is presented at least this often; when nothing is waiting, at once.
constexpr uint64_t kTerminalPresentEveryMs = platform::kPresentEveryMs;
// While traffic lasts the clock is read once every so many turns (a turn then takes well
// under a microsecond), so that reading it costs little per byte.
constexpr unsigned kTerminalTurnsPerClockLook = 16;

void TerminalMode();
// The Alt-A editor of terminalAddress on row 7, in the colours of the last text shown.
void EditTerminalAddress();
