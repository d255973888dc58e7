/*
 * Compares device and inode when both paths exist, and otherwise falls back on the resolved
 * directory plus last name that Where builds, provided neither exists.
 */
#include "platform/host/output/same_file.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace host {

namespace {

// The real path of the path's directory and its last name; empty when it cannot be resolved.
std::string Where(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Given a null buffer, realpath allocates the result, which must go back through free.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(directory.c_str(), nullptr),
                                                   &std::free);
  if (!real || name.empty()) return {};
  return std::string(real.get()) + "/" + name;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  const bool aExists = stat(a.c_str(), &sa) == 0;
  const bool bExists = stat(b.c_str(), &sb) == 0;
  if (aExists && bExists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (aExists || bExists) return false;
  const std::string where = Where(a);
  // Two paths that cannot be resolved both give an empty string, which must not count as a match.
  return !where.empty() && where == Where(b);
}

}  // namespace host
