// The receive thread of one tty: it sleeps in one poll on the device and on its wake-up, reads
// what arrived, and hands the bytes over one by one under the interrupt flag, as the UART raises
// its interrupt once per byte. A device that goes away (hang-up, I/O error, end of file) ends
// the thread quietly and reads as vanished until the thread is stopped. The thread blocks the
// process's signals, so that they reach the main thread.
//
// With a ReceivePath, the bytes read pass through it before the hand-over (the echo filter),
// and a device that goes away is closed at once and looked for again every 250 ms until it is
// back or the thread is stopped.
//
// The foreground may take the device over (Park): the thread then sleeps on its wake-up alone,
// and the foreground reads the device in its own waits (TakeAvailable), so that a byte arriving
// while it sleeps wakes one thread, not two. Reads, their way through the ReceivePath and their
// hand-overs are serialised, so the bytes reach the handler in the order they came whoever
// reads them. The parked thread still runs the path's deadlines; a device that the foreground
// finds gone goes back to the thread, which closes it and looks for it again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/host/byte_arrivals.h"
#include "platform/host/interrupt_flag.h"

namespace host {

// What the port io adds between the device and the hand-over. Called on the receive thread.
class ReceivePath {
 public:
  virtual ~ReceivePath() = default;
  // The bytes read pass as they are and none is held (no filter on this opening): they are
  // handed over straight from the read, and Arrived, Expired and DeadlineNs are not needed.
  virtual bool PassesUnchanged() = 0;
  // Bytes read at `ns`: those to hand over go into `out`, in line order.
  virtual void Arrived(std::string_view bytes, uint64_t ns, std::string& out) = 0;
  // Nothing read until `ns`, the time DeadlineNs named: held bytes decided go into `out`.
  virtual void Expired(uint64_t ns, std::string& out) = 0;
  // When Expired must run, or none.
  virtual std::optional<uint64_t> DeadlineNs() = 0;
  // The device on `fd` has gone: close it at once but keep `fd` open on something harmless;
  // held bytes go into `out`.
  virtual void DeviceGone(int fd, std::string& out) = 0;
  // One look for the device: true when it is back on `fd` with the same settings.
  virtual bool DeviceBack(int fd) = 0;
};

class TtyReceiver {
 public:
  static constexpr int kReplugLookMs = 250;  // between two looks for a device that has gone

  // The bytes of one read are handed over in runs of at most this many, each under one hold
  // of the interrupt flag, so that a flood does not hand the flag back and forth with the
  // foreground once per byte. A run is short enough that the foreground never waits long for it.
  static constexpr size_t kRunBytes = 64;

  // Runs for every run of bytes read, in line order, with the interrupt flag held: on the
  // receive thread, or on the foreground when it reads the device itself.
  using ByteHandler = std::function<void(const uint8_t* bytes, size_t count)>;

  TtyReceiver() = default;
  ~TtyReceiver() { Stop(); }
  TtyReceiver(const TtyReceiver&) = delete;
  TtyReceiver& operator=(const TtyReceiver&) = delete;

  // Starts the thread, named `name`, on `fd`; false when its wake-up cannot be made (then there
  // is no thread).
  bool Start(const char* name, int fd, InterruptFlag& interruptFlag, ByteArrivals& arrivals,
             ByteHandler handler, ReceivePath* path = nullptr);
  // Wakes the thread and waits for it to end; no byte is handed over after it returns. The
  // device no longer reads as vanished.
  void Stop();

  // Foreground: from now until Stop (or until the device goes), the foreground reads the device
  // itself. Refused while the device is gone or its going is still to be seen by the thread.
  void Park();
  bool Parked() const { return parked_; }
  // Foreground, on a parked device that a poll found readable (or hung up, `events`): reads
  // what it has and hands it over; true when bytes were handed over or the device has gone.
  bool TakeAvailable(int fd, short events);

  bool Started() const { return thread_.joinable(); }
  bool Running() const { return running_; }
  // The device has gone (and, with a ReceivePath, has not come back yet).
  bool Vanished() const { return vanished_; }
  // Bytes read since the last ClearCount (the port io clears it when it opens a device).
  uint64_t Received() const { return received_; }
  void ClearCount() { received_ = 0; }

 private:
  void Loop(int fd);
  // Reads and hands over until the device goes (true) or the thread is stopped (false).
  bool ReceiveUntilGone(int fd);
  // Closes the device that went and looks for it again; true when it is back on `fd`.
  bool AwaitReturn(int fd);
  int PollTimeoutMs();
  // Reads what the device has after a poll that returned `events`, and hands it over; false
  // when the device has gone. `handed` counts the bytes handed over.
  bool TakeArrived(int fd, short events, size_t& handed);
  void HandOver(const uint8_t* bytes, size_t count);
  // The thread reads the device again (after a hang-up the foreground saw).
  void Unpark();
  // Takes the thread's wake-up notes; true when it is to stop.
  bool TakeWakeUp();
  // The ReceivePath holds bytes until a deadline.
  bool HoldsBytes();

  std::thread thread_;
  int wakeFd_ = -1;
  InterruptFlag* interruptFlag_ = nullptr;
  ByteArrivals* arrivals_ = nullptr;
  ByteHandler handler_;
  std::mutex readLock_;  // held across a read and its hand-over
  std::atomic<bool> parked_{false};
  std::atomic<bool> leaving_{false};  // the foreground saw the device go; the thread is to see it
  ReceivePath* path_ = nullptr;
  std::string passed_;  // what the path passes of one read
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> vanished_{false};
  std::atomic<uint64_t> received_{0};
};

}  // namespace host
