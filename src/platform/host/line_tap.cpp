/*
 * Shares one unowned tap pointer between threads; the release store pairs with the acquire load.
 */
#include "platform/host/line_tap.h"

#include <atomic>

namespace host {

namespace {
std::atomic<LineTap*> boundTap{nullptr};
}

void BindLineTap(LineTap* tap) { boundTap.store(tap, std::memory_order_release); }

LineTap* BoundLineTap() { return boundTap.load(std::memory_order_acquire); }

}  // namespace host
