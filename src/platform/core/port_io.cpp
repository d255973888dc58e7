#include "platform/core/port_io.h"

#include "platform/core/program_end.h"

namespace platform {

namespace detail {

PortIoDevice* boundPortIo = nullptr;

void NoPortIo() { FatalPlatformError("no port io"); }

}  // namespace detail

void BindPortIo(PortIoDevice* device) { detail::boundPortIo = device; }

}  // namespace platform
