#include "platform/host/process/port_failure.h"

#include <cstring>

#include "capture/escaped_text.h"

namespace host {

PortFailure SystemFailure(int error) { return PortFailure{error, std::strerror(error), {}}; }

std::string PortFailureText(int com, std::string_view path, const PortFailure& failure) {
  return "COM" + std::to_string(com == 2 ? 2 : 1) + " " +
         (path.empty() ? "-" : capture::ShownText(path)) + ": " +
         capture::ShownText(failure.Text());
}

std::string PortFailureLine(int com, std::string_view path, const PortFailure& failure) {
  return "quillmar: " + PortFailureText(com, path, failure);
}

}  // namespace host
