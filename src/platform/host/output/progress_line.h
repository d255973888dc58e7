// The progress line of a run without a terminal: one line on standard error, rewritten in place
// while standard error is a terminal, and never written when it is not (a log or a pipe gets
// only the run's error lines).
#pragma once

#include <string_view>

namespace host {

class ProgressLine {
 public:
  // Looks once whether standard error is a terminal.
  ProgressLine();
  bool Shown() const { return terminal_; }
  // The line now; control bytes in it are not sent as they are.
  void Show(std::string_view text);
  // The line erased, so that what follows starts on a clean line.
  void Clear();

 private:
  bool terminal_ = false;
  bool drawn_ = false;
};

}  // namespace host
