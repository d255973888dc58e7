// The rule that keeps the console's outputs apart, from each other and from the serial ports:
// two outputs that name one file (the same device and inode; for a path that does not exist yet,
// the same real directory and the same name), or an output that names the device of a COM port
// (the same device number, or the same inode), are refused at start-up. One function over the
// list of outputs, so that a later output is one more entry.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace host {

// What a path names now, as far as telling two names of one file apart needs.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;  // the file's own device and inode (exists)
  ino_t inode = 0;
  bool character = false;
  dev_t number = 0;       // a character device's number
  std::string directory;  // a path that does not exist: the real path of its directory
  std::string name;       // and its last name
};

// Of the file `fd` has open when it is given (>= 0), else of the path (links followed).
FileIdentity IdentifyFile(const std::string& path, int fd = -1);

bool SameFile(const FileIdentity& a, const FileIdentity& b);
// The output is the port's device: the same device number, or the same file.
bool IsPortDevice(const FileIdentity& output, const FileIdentity& port);

struct NamedFile {
  std::string what;  // how a refusal names it: "capture file", "device of COM1"
  FileIdentity identity;
};

struct OutputConflict {
  size_t output = 0;   // the index of the output refused
  std::string reason;  // "it is the capture file", "it is the device of COM1"
};

// The first output that names the file of an output before it, or the device of a port.
std::optional<OutputConflict> FindOutputConflict(const std::vector<NamedFile>& outputs,
                                                 const std::vector<NamedFile>& ports);

}  // namespace host
