/*
 * Runs one port's line through the life of its adapter: opening, traffic, loss, return and
 * closing. Opened fixes the use announced for this opening, lets Meet examine the device and then
 * builds the echo filter. Send tells that filter what went out, Arrived and Expired feed it input
 * and time, and Deliver turns its outcomes into received bytes, counts and events. When the device
 * vanishes, the descriptor number stays valid and is later pointed at the returned device. Attach
 * and Configure must come before Opened.
 */
#include "platform/host/adapter_line.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>

#include "platform/host/line_tap.h"
#include "platform/host/monotonic_time.h"
#include "platform/host/tty_line_setup.h"
#include "platform/host/usb_latency.h"

namespace host {

namespace {

constexpr uint64_t kNsPerMs = 1'000'000;

}  // namespace

void AdapterLine::Configure(const AdapterSetup& setup) { setup_ = setup; }

Rs485Calls& AdapterLine::Calls() const {
  return setup_.rs485 != nullptr ? *setup_.rs485 : KernelRs485Calls();
}

void AdapterLine::Opened(int fd, const std::string& path, uint8_t parameters) {
  path_ = path;
  reopenable_ = !NamesPtySlaveDirectly(path);
  parameters_ = parameters;
  // Copied once, so an announcement made while the port is open waits for the next opening.
  use_ = announced_;
  // Meet takes the lock itself, so it must run before the lock is taken here. It also supplies the
  // latency that the filter's window needs.
  Meet(fd, path);
  std::lock_guard<std::mutex> held(lock_);
  filter_.reset();
  reportedDecision_ = false;
  if (Filtering()) {
    // An adapter that delivers late needs a longer wait for its echo: 16 ms adds 16,000,000 ns to
    // the base window. An unknown latency is -1 and adds nothing; cast unchecked, it would become
    // a huge number.
    const uint64_t latencyNs = latencyMs_ > 0 ? uint64_t(latencyMs_) * kNsPerMs : 0;
    filter_.emplace(setup_.echo, EchoFilter::kBaseWindowNs + latencyNs);
  }
}

void AdapterLine::Meet(int fd, const std::string& path) {
  // Read before the lock is taken, so that sending and receiving are not held up by it.
  const std::optional<int> latency = ReadLatencyTimer(setup_.sysfsRoot, path);
  {
    std::lock_guard<std::mutex> held(lock_);
    if (use_.multidrop) {
      SwitchRs485On(fd, Calls(), rs485_);
    } else {
      rs485_.kind = Rs485Direction::Kind::kOff;  // never touched
      rs485_.restore = false;
    }
    kernelRts_ = rs485_.KernelDrivesRts();
    latencyMs_ = latency.value_or(-1);
    // A warning needs both the multidrop use and a known latency; otherwise the text is left
    // empty, which also clears that of an earlier device.
    const auto warning = use_.multidrop && latency ? LatencyWarning(use_.replyTimeoutMs, *latency)
                                                   : std::optional<std::string>{};
    warning_ = warning.value_or("");
  }
}

void AdapterLine::ReportOpened() const {
  // Facts returns a copy and releases the lock, so the listeners are called without it.
  const AdapterFacts facts = Facts();
  ReportToAdapterListeners([&](AdapterEvents& events) { events.Opened(com_, facts); });
}

AdapterFacts AdapterLine::Facts() const {
  std::lock_guard<std::mutex> held(lock_);
  AdapterFacts facts;
  facts.multidrop = use_.multidrop;
  facts.rs485 = std::string(rs485_.KindName());
  if (use_.multidrop) facts.rs485Detail = rs485_.Describe();
  facts.echo = use_.multidrop ? setup_.echo : EchoMode::kOff;
  facts.latencyMs = latencyMs_;
  facts.warning = warning_;
  return facts;
}

bool AdapterLine::EchoRemoving() const {
  std::lock_guard<std::mutex> held(lock_);
  return filter_ && filter_->Removing();
}

bool AdapterLine::Send(int fd, uint8_t byte) {
  const std::string_view sent(reinterpret_cast<const char*>(&byte), 1);
  // With no echo to match, the byte needs no ordering against the receive thread, so this path
  // takes no lock.
  if (!Filtering()) {
    if (write(fd, &byte, 1) != 1) return false;
    if (LineTap* tap = BoundLineTap()) tap->Transmitted(sent);
    return true;
  }
  // Under the lock, so that the echo of the byte is never decided before the byte is known
  // here and on the line's tap.
  std::lock_guard<std::mutex> held(lock_);
  if (write(fd, &byte, 1) != 1) return false;
  // Recorded only after the write succeeded, so the filter never expects the echo of a byte that
  // was not sent.
  if (filter_) filter_->Sent(byte, MonotonicNs());
  if (LineTap* tap = BoundLineTap()) tap->Transmitted(sent);
  return true;
}

void AdapterLine::Closing(int fd) {
  std::lock_guard<std::mutex> held(lock_);
  PutRs485Back(fd, Calls(), rs485_);
  kernelRts_ = false;
}

// Takes no lock: a signal handler that interrupted the thread holding it would wait for ever.
void AdapterLine::ClosingFromSignal(int fd) { PutRs485Back(fd, Calls(), rs485_); }

void AdapterLine::Arrived(std::string_view bytes, uint64_t ns, std::string& out) {
  if (!Filtering()) {
    out.append(bytes);
    return;
  }
  std::lock_guard<std::mutex> held(lock_);
  // Filtering looks only at the settings; whether a filter exists is checked under the lock, and
  // without one the bytes pass as they are.
  if (!filter_) {
    out.append(bytes);
    return;
  }
  filter_->Received(bytes, ns, outcomes_);
  Deliver(out);
}

void AdapterLine::Expired(uint64_t ns, std::string& out) {
  std::lock_guard<std::mutex> held(lock_);
  if (!filter_) return;
  filter_->Expire(ns, outcomes_);
  Deliver(out);
}

std::optional<uint64_t> AdapterLine::DeadlineNs() {
  if (!Filtering()) return std::nullopt;
  std::lock_guard<std::mutex> held(lock_);
  return filter_ ? filter_->Deadline() : std::nullopt;
}

// Callers have made sure that a filter exists. Listeners are called with the lock held, so they
// must not call Facts, EchoRemoving or a filtered Send on this line, which would wait for the same
// lock.
void AdapterLine::Deliver(std::string& out) {
  for (const EchoOutcome& outcome : outcomes_) {
    switch (outcome.kind) {
      case EchoOutcome::Kind::kPassed:
        out.append(outcome.bytes);
        break;
      case EchoOutcome::Kind::kRemoved:
        removed_ += outcome.bytes.size();
        ReportToAdapterListeners(
            [&](AdapterEvents& events) { events.EchoRemoved(com_, outcome.bytes); });
        break;
      case EchoOutcome::Kind::kCollision:
        ++collisions_;
        ReportToAdapterListeners([&](AdapterEvents& events) { events.Collision(com_); });
        break;
    }
  }
  outcomes_.clear();
  // The decision is told once per opening, as Opened resets the flag, and only in the automatic
  // mode, where the setting does not fix it beforehand.
  if (!reportedDecision_ && filter_->Decided() && setup_.echo == EchoMode::kAuto) {
    reportedDecision_ = true;
    const bool removing = filter_->Removing();
    ReportToAdapterListeners([&](AdapterEvents& events) { events.EchoDecided(com_, removing); });
  }
}

void AdapterLine::DeviceGone(int fd, std::string& out) {
  {
    std::lock_guard<std::mutex> held(lock_);
    if (filter_) {
      // The largest possible time puts every deadline in the past, so the filter settles what is
      // pending now that no more bytes can come.
      filter_->Expire(UINT64_MAX, outcomes_);
      Deliver(out);
    }
    // The device is gone with its RS485 mode; there is nothing to put back.
    rs485_.restore = false;
    kernelRts_ = false;
  }
  // The saved modes belonged to the lost device and must not be applied to another; DeviceBack has
  // the record filled again.
  found_->saved = false;
  // The device is closed at once, so that the kernel may give the returning adapter the same
  // name; `fd` stays open on /dev/null for the foreground, whose sends are dropped meanwhile.
  const int harmless = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (harmless >= 0) {
    // dup3 closes the lost device and reuses its number in one step, so no other open can get that
    // number in between.
    dup3(harmless, fd, O_CLOEXEC);
    close(harmless);
  }
  ReportToAdapterListeners([&](AdapterEvents& events) { events.DeviceGone(com_); });
}

bool AdapterLine::DeviceBack(int fd) {
  if (!reopenable_) return false;
  PortFailure failure;  // not told: the device is looked for again soon
  const int back = OpenExclusive(path_, *found_, failure, false);
  if (back < 0) return false;
  // The line is set up before the descriptor is switched, so the foreground never sends to a
  // device with the wrong settings.
  SetUpLine(back, parameters_);
  if (dup3(back, fd, O_CLOEXEC) < 0) {
    GiveBack(back, *found_);
    return false;
  }
  // `fd` now refers to the same open device, so closing this second descriptor does not close it.
  close(back);
  char resolved[PATH_MAX];
  // The path may be a symbolic link, so the event also names the device it leads to now, or the
  // path itself if it cannot be resolved.
  const std::string device = realpath(path_.c_str(), resolved) ? resolved : path_;
  ReportToAdapterListeners([&](AdapterEvents& events) { events.DeviceBack(com_, path_, device); });
  Meet(fd, path_);
  ReportOpened();
  // Raised last, so a foreground that sees the new count also finds what Meet learned about who
  // drives RTS.
  ++returns_;
  return true;
}

}  // namespace host
