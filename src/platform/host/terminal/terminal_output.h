// The console's writes to its terminal, which never wait for it. A terminal that is not read
// (a stalled ssh session, a suspended terminal program) fills up; a write that waited for it
// would keep the console from its line, its pauses and its signals for as long as it stays so.
//
// A terminal is written through an open file description of its own, opened non-blocking, so
// that the description the shell shares (standard output) keeps its flags; a socket (the tests'
// stand-in for a terminal) with sends that do not wait; anything else through its descriptor,
// made non-blocking for the moment of each write. What the terminal does not take at once is
// kept, and written when it takes more: the host's waits poll it for that while bytes are kept
// (host_wait.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

class TerminalOutput {
 public:
  TerminalOutput() = default;
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;
  ~TerminalOutput() { Close(); }

  // Writes to what `fd` is from now on; `fd` itself stays the caller's.
  void Open(int fd);
  // Drops what is kept and closes the description of its own.
  void Close();

  // The descriptor written (and polled for POLLOUT), -1 while closed.
  int Fd() const { return fd_; }
  bool Pending() const { return sent_ < kept_.size(); }

  // Writes `bytes` after what is kept, as much as the terminal takes now, and keeps the rest.
  // False when the terminal failed (it is gone): nothing is kept then.
  bool Write(std::string_view bytes);
  // Writes more of what is kept; false as for Write.
  bool WriteKept();
  // Writes what is kept, waiting at most `ms` for the terminal to take it, and drops what it
  // has not taken by then.
  void Finish(int ms);

 private:
  enum class Way { kOwnDescription, kSocket, kShared };
  // One write of at most `size` bytes that does not wait: the count, or -1 with errno.
  long WriteNow(const char* data, std::size_t size) const;
  // Writes from `data` until all of it is taken or the terminal takes no more; `done` counts
  // what was taken. False when the terminal failed.
  bool WriteSome(const char* data, std::size_t size, std::size_t& done) const;

  int fd_ = -1;
  bool own_ = false;
  Way way_ = Way::kShared;
  std::string kept_;
  std::size_t sent_ = 0;  // of kept_, written already
};

}  // namespace host
