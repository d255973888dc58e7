// The key source of the host: the terminal's bytes from a file descriptor (standard input),
// decoded into the BIOS form by the key decoder. Bytes are read as they come, also by the waits
// of the host (host_wait.h), and the decoder is told how long they have waited: a lone Esc is a
// key once it has waited the Esc delay, at whichever look comes next.
#pragma once

#include <cstdint>

#include "platform/core/key_source.h"
#include "platform/host/process/host_clock.h"
#include "platform/host/process/host_wait.h"
#include "platform/host/terminal/key_decoder.h"

namespace host {

class HostKeyboard : public platform::KeySourceDevice, public TerminalWatch {
 public:
  // A look at the terminal from KeyWaiting happens at most this often (on the host, at most
  // once per tick of the coarse clock).
  static constexpr uint64_t kLookIntervalNs = 1'000'000;

  using Clock = uint64_t (*)();  // monotonic nanoseconds

  // Without a clock of its own it uses the monotonic clock for the Esc delay and the coarse
  // one for the gate of KeyWaiting, which loops call at full speed.
  HostKeyboard(int fd, TerminalFamily family, Clock clock = nullptr);

  KeyDecoder& Decoder() { return decoder_; }

  // Presents the screen, then sleeps in one poll on the terminal and the signal pipe (when the
  // waits watch this terminal: the wait of host_wait.h, which also serves the serial lines and
  // the other sources of the loop) until a key is there; only while an Esc waits for its
  // continuation does the poll have a time-out.
  uint8_t ReadChar() override;
  // Never blocks. Looks at the terminal (one poll with no wait) at most once a millisecond;
  // in between it answers from what was decoded already. An Esc read but not yet decided counts
  // as a key: ReadChar then waits out the rest of its delay.
  bool KeyWaiting() override;

  // TerminalWatch: a wait found the terminal readable; a wait's poll covered the terminal, so
  // KeyWaiting needs no look of its own for another kLookIntervalNs; what a wait for a key asks.
  int TerminalFd() const override { return fd_; }
  void TerminalReadable() override;
  void TerminalPolled() override;
  bool KeyDecided() override;
  uint64_t KeyDecidedAtNs() override;

 private:
  // Reads what the terminal has, after telling the decoder how long it waited for it; false
  // when the terminal is gone (end of file, hang-up).
  bool ReadAvailable();
  void NoteTimePassed();
  [[noreturn]] void EndOnHangUp();

  uint64_t NowMs() const;
  // The clock of the gate of KeyWaiting: the coarse one, read directly, unless one was given.
  uint64_t LookNowNs() const;

  int fd_;
  KeyDecoder decoder_;
  Clock clock_;
  Clock lookClock_;          // nullptr: the coarse monotonic clock
  uint64_t nextLookNs_ = 0;  // no look at the terminal from KeyWaiting before this
  uint64_t lastNoteMs_ = 0;  // the decoder knows of the time up to this (a byte's arrival)
};

}  // namespace host
