/*
 * Reduces each path or descriptor to a FileIdentity and compares identities rather than spellings.
 * IdentifyFile fills device and inode for what exists, or the resolved directory and last name for
 * what does not, and SameFile compares whichever pair applies. FindOutputConflict runs these
 * comparisons over the outputs in order and stops at the first clash.
 */
#include "platform/host/output/output_conflicts.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace host {

namespace {

FileIdentity OfStat(const struct stat& st) {
  FileIdentity identity;
  identity.exists = true;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.character = S_ISCHR(st.st_mode);
  identity.number = identity.character ? st.st_rdev : 0;
  return identity;
}

}  // namespace

FileIdentity IdentifyFile(const std::string& path, int fd) {
  struct stat st {};
  if ((fd >= 0 && fstat(fd, &st) == 0) || (fd < 0 && stat(path.c_str(), &st) == 0))
    return OfStat(st);
  FileIdentity absent;
  const size_t slash = path.rfind('/');
  // "/log" gives "/", "a/log" gives "a" and "log" gives ".".
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : path.substr(0, slash);
  absent.name = slash == std::string::npos ? path : path.substr(slash + 1);
  char resolved[PATH_MAX];
  // Resolving makes "log" and "./log" equal; a directory that cannot be resolved is compared as it
  // was written.
  absent.directory = realpath(directory.c_str(), resolved) ? resolved : directory;
  return absent;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.device == b.device && a.inode == b.inode;
  return a.directory == b.directory && a.name == b.name;
}

bool IsPortDevice(const FileIdentity& output, const FileIdentity& port) {
  if (!output.exists || !port.exists) return false;
  // Two device nodes can have different inodes and still carry one device number, so the inode
  // alone would miss them.
  return (output.character && port.character && output.number == port.number) ||
         SameFile(output, port);
}

std::optional<OutputConflict> FindOutputConflict(const std::vector<NamedFile>& outputs,
                                                 const std::vector<NamedFile>& ports) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    // Looking just at earlier outputs blames the later of a pair: if 0 and 2 match, 2 is refused
    // and named after 0.
    for (size_t j = 0; j < i; ++j) {
      if (SameFile(outputs[i].identity, outputs[j].identity))
        return OutputConflict{i, "it is the " + outputs[j].what};
    }
    for (const NamedFile& port : ports) {
      if (IsPortDevice(outputs[i].identity, port.identity))
        return OutputConflict{i, "it is the " + port.what};
    }
  }
  return std::nullopt;
}

}  // namespace host
