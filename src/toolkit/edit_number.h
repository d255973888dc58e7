// The fixed-width numeric field editor: digits enter at the right in calculator fashion. The
// edit ends on Esc, Up, Down, Enter, F1 or F2, whose flag stays raised for the caller; the
// field is stored in `value` on every return.
#pragma once

#include <cstdint>

void EditNumber(int column, int row, int width, int32_t& value);
