// The receive thread of one tty: it sleeps in one poll on the device and on its wake-up, reads
// what arrived, and hands the bytes over one by one under the interrupt flag, as the UART raises
// its interrupt once per byte. A device that goes away (hang-up, I/O error, end of file) ends
// the thread quietly and reads as vanished until the thread is stopped. The thread blocks the
// process's signals, so that they reach the main thread.
//
// The foreground may take the device over (Park): the thread then sleeps on its wake-up alone,
// and the foreground reads the device in its own waits (TakeAvailable), so that a byte arriving
// while it sleeps wakes one thread, not two. Reads and their hand-overs are serialised, so the
// bytes reach the handler in the order they came whoever reads them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/host/byte_arrivals.h"

namespace host {

class TtyReceiver {
 public:
  // Runs on the receive thread for every byte read, with the interrupt flag held.
  using ByteHandler = std::function<void(uint8_t byte)>;

  TtyReceiver() = default;
  ~TtyReceiver() { Stop(); }
  TtyReceiver(const TtyReceiver&) = delete;
  TtyReceiver& operator=(const TtyReceiver&) = delete;

  // Starts the thread, named `name`, on `fd`; false when its wake-up cannot be made (then there
  // is no thread).
  bool Start(const char* name, int fd, std::mutex& interruptFlag, ByteArrivals& arrivals,
             ByteHandler handler);
  // Wakes the thread and waits for it to end; no byte is handed over after it returns. The
  // device no longer reads as vanished.
  void Stop();

  // Foreground: from now until Stop, the foreground reads the device itself.
  void Park();
  bool Parked() const { return parked_; }
  // Foreground, on a parked device that a poll found readable (or hung up, `events`): reads
  // what it has and hands it over; true when bytes were handed over.
  bool TakeAvailable(int fd, short events);

  bool Started() const { return thread_.joinable(); }
  bool Running() const { return running_; }
  bool Vanished() const { return vanished_; }
  // Bytes read since the last ClearCount (the port io clears it when it opens a device).
  uint64_t Received() const { return received_; }
  void ClearCount() { received_ = 0; }

 private:
  void Loop(int fd);
  // Reads what the device has after a poll that returned `events`, and hands it over; false
  // when the device has gone. `handed` counts the bytes handed over.
  bool TakeArrived(int fd, short events, size_t& handed);
  void HandOver(const uint8_t* bytes, size_t count);

  std::thread thread_;
  int wakeFd_ = -1;
  std::mutex* interruptFlag_ = nullptr;
  ByteArrivals* arrivals_ = nullptr;
  ByteHandler handler_;
  std::mutex readLock_;  // held across a read and its hand-over
  std::atomic<bool> parked_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> vanished_{false};
  std::atomic<uint64_t> received_{0};
};

}  // namespace host
