/*
 * Gives out the one bound device by reference; asking for it while none is bound aborts the
 * program.
 */
#include "platform/core/port_io.h"

#include "platform/core/program_end.h"

namespace platform {

namespace {
PortIoDevice* boundPortIo = nullptr;
}

void BindPortIo(PortIoDevice* device) { boundPortIo = device; }

PortIoDevice& PortIo() {
  if (!boundPortIo) FatalPlatformError("no port io");
  return *boundPortIo;
}

}  // namespace platform
