/*
 * Clears first, because the frame lies within the cleared rows.
 */
#include "modes/work_area.h"

#include "toolkit/screen_primitives.h"

void DrawWorkArea() {
  UseNormalColours();
  ClearWorkRows();
  UseWorkAreaColours();
  DrawBox(1, 6, 80, 24, 1);
  DrawSeparator(8);
}
