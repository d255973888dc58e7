/*
 * Keeps one process-wide tap pointer, not owned, null until bound.
 */
#include "platform/host/serial/line_tap.h"

namespace host {

namespace {
LineTap* boundTap = nullptr;
}

void BindLineTap(LineTap* tap) { boundTap = tap; }

LineTap* BoundLineTap() { return boundTap; }

}  // namespace host
