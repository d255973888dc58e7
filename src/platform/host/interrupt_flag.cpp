#include "platform/host/interrupt_flag.h"

namespace host {

void InterruptFlag::WaitAndTake() {
  // Held: mark it as waited for, and sleep until it is given back.
  while (state_.exchange(kWaitedFor, std::memory_order_acquire) != kFree)
    state_.wait(kWaitedFor, std::memory_order_relaxed);
}

}  // namespace host
