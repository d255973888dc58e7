// The framed work area of the test screens and the poll modes.
#pragma once

// Clears rows 4 to 25 and draws the framed work area of rows 6 to 24 with its separator on
// row 8, in the work-area colours; the text colours are left as the work area's.
void DrawWorkArea();
