// Why a port could not be opened: a kind, as an errno value (ENOENT, EACCES, EBUSY, ENOTTY, ...),
// and the cause in words, with a hint where one helps ("device group dialout: add yourself to
// group dialout"). Any line, a tty now and a network connection later, tells its failures so.
// Kept per port from the opening that failed: the status line shows the cause, the capture
// writes it, and at the end of the program standard error gets one line per port that failed.
#pragma once

#include <string>
#include <string_view>

namespace host {

struct PortFailure {
  int kind = 0;       // errno-like; 0: no failure
  std::string cause;  // a few words: "Permission denied", "in use by process 1234 (picocom)"
  std::string hint;   // empty, or what to do about it

  bool Failed() const { return kind != 0; }
  // The cause with its hint: "Permission denied (device group dialout: add ...)".
  std::string Text() const { return hint.empty() ? cause : cause + " (" + hint + ")"; }
};

// The failure of a system call, in the system's own words.
PortFailure SystemFailure(int error);

// "COM1 /dev/ttyUSB0: Permission denied (...)": the port, its path and the failure with its
// hint, every byte that is not printable ASCII escaped.
std::string PortFailureText(int com, std::string_view path, const PortFailure& failure);
// The same as standard error gets it: "quillmar: COM1 ...", without its newline.
std::string PortFailureLine(int com, std::string_view path, const PortFailure& failure);

}  // namespace host
