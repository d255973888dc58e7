/*
 * Holds the listeners in a fixed table of atomic pointers, so adding, removing and looking up take
 * no lock; a null slot is free.
 */
#include "platform/host/adapter_events.h"

#include <atomic>

namespace host {

namespace {
std::atomic<AdapterEvents*> listeners[kMaxAdapterListeners];
}

bool ListenToAdapters(AdapterEvents* events) {
  for (auto& slot : listeners) {
    AdapterEvents* empty = nullptr;
    if (slot.compare_exchange_strong(empty, events)) return true;
  }
  return false;
}

void StopListeningToAdapters(AdapterEvents* events) {
  for (auto& slot : listeners) {
    // Set afresh for each slot, since a failed exchange overwrites it.
    AdapterEvents* present = events;
    slot.compare_exchange_strong(present, nullptr);
  }
}

AdapterEvents* AdapterListener(int index) {
  return listeners[index].load(std::memory_order_acquire);
}

}  // namespace host
