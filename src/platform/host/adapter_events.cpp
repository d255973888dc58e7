#include "platform/host/adapter_events.h"

#include <atomic>

namespace host {

namespace {
std::atomic<AdapterEvents*> bound{nullptr};
}

void BindAdapterEvents(AdapterEvents* events) { bound = events; }

AdapterEvents* BoundAdapterEvents() { return bound.load(std::memory_order_acquire); }

}  // namespace host
