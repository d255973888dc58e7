#include "platform/host/serial/adapter_events.h"

namespace host {

namespace {
AdapterEvents* listeners[kMaxAdapterListeners] = {};
}

bool ListenToAdapters(AdapterEvents* events) {
  for (AdapterEvents*& slot : listeners) {
    if (slot != nullptr) continue;
    slot = events;
    return true;
  }
  return false;
}

void StopListeningToAdapters(AdapterEvents* events) {
  for (AdapterEvents*& slot : listeners)
    if (slot == events) slot = nullptr;
}

AdapterEvents* AdapterListener(int index) { return listeners[index]; }

}  // namespace host
