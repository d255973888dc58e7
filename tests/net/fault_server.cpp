/*
 * Runs a loopback TCP server that speaks telnet with the com port option and misbehaves in the one
 * way its mode selects. A single thread polls, accepts and serves one client at a time; bytes read
 * pass through a parser that keeps its state between reads, and the answers gather in outgoing_
 * until the socket takes them. Callers on other threads share the logs and the queue under lock_,
 * and ask for a drop or an end to listening through flags the thread picks up on its next pass.
 */
#include "net/fault_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qmtest {

namespace {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                  kSe = 240;
constexpr uint8_t kBinary = 0, kSga = 3, kComPort = 44;
constexpr size_t kKeepAtMost = 1 << 20;  // of what is received, so that a flood costs nothing

// Each state names what the next byte will be taken for.
enum Parse { kData, kIacSeen, kVerb, kSbOption, kSbData, kSbIac };

// Takes ints so that sums such as command + 100 need no cast; only the low byte of each is kept.
std::string Cmd(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

struct Named {
  const char* name;
  FaultMode mode;
};
constexpr Named kNames[] = {
    {"good", FaultMode::kGood},
    {"raw", FaultMode::kRaw},
    {"silent", FaultMode::kSilent},
    {"long-baud-answer", FaultMode::kLongBaudAnswer},
    {"request-loop", FaultMode::kRequestLoop},
    {"endless-subnegotiation", FaultMode::kEndlessSubneg},
    {"close-mid-reply", FaultMode::kCloseMidReply},
    {"never-read", FaultMode::kNeverRead},
    {"kick", FaultMode::kKick},
    {"refuse-binary", FaultMode::kRefuseBinary},
};

}  // namespace

// Leaves mode untouched when no name matches exactly.
bool FaultModeNamed(std::string_view name, FaultMode& mode) {
  for (const Named& n : kNames) {
    if (name != n.name) continue;
    mode = n.mode;
    return true;
  }
  return false;
}

// On any failure listenFd_ ends at -1 and no thread is started. The listener must be non-blocking,
// because Accept calls accept4 until it fails.
FaultServer::FaultServer(FaultMode mode, bool ipv6, uint16_t port) : mode_(mode) {
  listenFd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return;
  const int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage address{};
  socklen_t length = 0;
  if (ipv6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(port);
    length = sizeof v6;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4.sin_port = htons(port);
    length = sizeof v4;
  }
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listenFd_, 64) != 0 || pipe2(wakeFd_, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return;
  }
  // With port 0 the kernel chooses the port, so the real one is read back here.
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                     : reinterpret_cast<sockaddr_in&>(address).sin_port);
  thread_ = std::thread([this] { Loop(); });
}

// The thread uses the descriptors, so it is woken and joined before they are closed. That is also
// why CloseClient may run here without the lock.
FaultServer::~FaultServer() {
  stop_ = true;
  if (wakeFd_[1] >= 0) [[maybe_unused]]
    ssize_t ignored = write(wakeFd_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  CloseClient();
  if (listenFd_ >= 0) close(listenFd_);
  for (int fd : wakeFd_)
    if (fd >= 0) close(fd);
}

std::string FaultServer::Received() const {
  std::lock_guard<std::mutex> held(lock_);
  return received_;
}

std::string FaultServer::Commands() const {
  std::lock_guard<std::mutex> held(lock_);
  return commands_;
}

std::string FaultServer::Settings() const {
  std::lock_guard<std::mutex> held(lock_);
  return settings_;
}

// Bytes go out as given, with no doubling of 255, and are dropped if no client is connected.
void FaultServer::Send(std::string_view bytes) {
  std::lock_guard<std::mutex> held(lock_);
  Queue(bytes);
}

// Only leaves a request: Loop closes the client on its next pass, and output still queued is lost.
void FaultServer::Drop() {
  std::lock_guard<std::mutex> held(lock_);
  dropWanted_ = true;
}

void FaultServer::StopListening() {
  {
    std::lock_guard<std::mutex> held(lock_);
    stopListeningWanted_ = true;
  }
  // Until the thread has closed it, so that the port may be taken again at once.
  for (int i = 0; i < 1000 && !stoppedListening_; ++i) usleep(1000);
}

// The caller holds lock_. The limit is tested before appending, so one append may go past it.
void FaultServer::Queue(std::string_view bytes) {
  if (clientFd_ >= 0 && outgoing_.size() < kKeepAtMost) outgoing_.append(bytes);
}

// Resets all that belongs to one connection, so the next client starts with a fresh parser. The
// received, commands and settings logs carry on across connections.
void FaultServer::CloseClient() {
  if (clientFd_ >= 0) close(clientFd_);
  clientFd_ = -1;
  outgoing_.clear();
  state_ = kData;
  negotiated_ = false;
  flooded_ = 0;
  closeAfterSend_ = false;
}

void FaultServer::Loop() {
  while (!stop_) {
    pollfd fds[3];
    int count = 0;
    {
      std::lock_guard<std::mutex> held(lock_);
      if (dropWanted_) {
        CloseClient();
        dropWanted_ = false;
      }
      if (stopListeningWanted_ && listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
        stoppedListening_ = true;
      }
      // Slot 0 serves only to end the poll early, so the loop below starts at 1.
      fds[count++] = {wakeFd_[0], POLLIN, 0};
      if (listenFd_ >= 0) fds[count++] = {listenFd_, POLLIN, 0};
      if (clientFd_ >= 0) {
        short events = mode_ == FaultMode::kNeverRead ? 0 : POLLIN;
        const bool flooding =
            (mode_ == FaultMode::kRequestLoop || mode_ == FaultMode::kEndlessSubneg) &&
            negotiated_ && flooded_ < kFloodBytes;
        // A socket with room is nearly always writable, so asking for POLLOUT with nothing to send
        // would make the thread spin.
        if (!outgoing_.empty() || flooding) events |= POLLOUT;
        fds[count++] = {clientFd_, events, 0};
      }
    }
    // Polls without the lock, so callers are not held up. Send and Drop do not write to the pipe;
    // the 10 ms timeout bounds how long their work waits.
    if (poll(fds, static_cast<nfds_t>(count), 10) <= 0) continue;
    for (int i = 1; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == listenFd_) {
        Accept();
      } else {
        Serve();
      }
    }
  }
}

// Every connection waiting, the last one kept: a client that connects again and again never
// finds the queue full.
void FaultServer::Accept() {
  for (;;) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ++connections_;
    std::lock_guard<std::mutex> held(lock_);
    CloseClient();
    if (mode_ == FaultMode::kKick) {
      close(fd);
      continue;
    }
    clientFd_ = fd;
  }
}

void FaultServer::Serve() {
  std::lock_guard<std::mutex> held(lock_);
  // Accept runs first in the same pass and may have closed or replaced the client that was polled.
  // A new one with nothing to read yet just gives EAGAIN below.
  if (clientFd_ < 0) return;
  if (mode_ != FaultMode::kNeverRead) {
    uint8_t buffer[4096];
    const ssize_t got = recv(clientFd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      CloseClient();
      return;
    }
    if (got > 0) Take(buffer, static_cast<size_t>(got));
  }
  // Tops up only when under 4096 bytes are pending, so a slow client cannot make the queue grow. A
  // request-loop chunk is 512 * 6 = 3072 bytes.
  if ((mode_ == FaultMode::kRequestLoop || mode_ == FaultMode::kEndlessSubneg) && negotiated_ &&
      flooded_ < kFloodBytes && outgoing_.size() < 4096) {
    std::string flood;
    if (mode_ == FaultMode::kEndlessSubneg) {
      if (flooded_ == 0) flood = Cmd({kIac, kSb, kComPort});
      flood.append(4096, 'S');
    } else {
      for (int i = 0; i < 512; ++i) flood += Cmd({kIac, kWill, 7, kIac, kWont, 7});
    }
    flooded_ += flood.size();
    outgoing_.append(flood);
  }
  if (!outgoing_.empty()) {
    const ssize_t sent =
        send(clientFd_, outgoing_.data(), outgoing_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) outgoing_.erase(0, static_cast<size_t>(sent));
  }
  // Waits until the queue is empty, so the client gets the partial reply before the close.
  if (closeAfterSend_ && outgoing_.empty()) CloseClient();
}

void FaultServer::Take(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (mode_ == FaultMode::kRaw) {
      if (received_.size() < kKeepAtMost) received_.push_back(static_cast<char>(byte));
      continue;
    }
    switch (state_) {
      case kData:
        if (byte == kIac) {
          state_ = kIacSeen;
        } else if (received_.size() < kKeepAtMost) {
          received_.push_back(static_cast<char>(byte));
        }
        break;
      case kIacSeen:
        if (byte == kIac) {
          if (received_.size() < kKeepAtMost) received_.push_back(static_cast<char>(byte));
          state_ = kData;
        } else if (byte == kSb) {
          sb_.clear();
          state_ = kSbOption;
        } else if (byte >= kWill) {
          // 255 and 250 were handled above, which leaves 251 to 254, the verbs followed by an
          // option byte.
          verb_ = byte;
          state_ = kVerb;
        } else {
          state_ = kData;
        }
        break;
      case kVerb:
        if (commands_.size() < kKeepAtMost) commands_ += Cmd({kIac, verb_, byte});
        Negotiate(verb_, byte);
        state_ = kData;
        break;
      case kSbOption:
        sb_.assign(1, static_cast<char>(byte));
        state_ = kSbData;
        break;
      case kSbData:
        if (byte == kIac) {
          state_ = kSbIac;
        } else if (sb_.size() < 256) {
          sb_.push_back(static_cast<char>(byte));
        }
        break;
      case kSbIac:
        if (byte == kSe) {
          Subnegotiation();
          state_ = kData;
        } else {
          // A doubled 255 becomes one data byte.
          if (sb_.size() < 256) sb_.push_back(static_cast<char>(byte));
          state_ = kSbData;
        }
        break;
    }
    if (mode_ == FaultMode::kCloseMidReply && state_ == kData && !received_.empty() &&
        !closeAfterSend_) {
      Queue(Cmd({0x81, 0x02}));  // the start of a reply, and no more
      closeAfterSend_ = true;
    }
  }
}

// DO is answered with WILL or WONT, and WILL with DO or DONT; WONT and DONT get no answer. In
// refuse-binary mode, DO 0 brings WONT 0.
void FaultServer::Negotiate(uint8_t verb, uint8_t option) {
  if (mode_ == FaultMode::kSilent || Flooding()) return;
  const bool refused = mode_ == FaultMode::kRefuseBinary && option == kBinary;
  if (verb == kDo) {
    const bool takes = !refused && (option == kBinary || option == kSga || option == kComPort);
    Queue(Cmd({kIac, takes ? kWill : kWont, option}));
  } else if (verb == kWill) {
    const bool takes = !refused && (option == kBinary || option == kSga || option == kComPort);
    Queue(Cmd({kIac, takes ? kDo : kDont, option}));
  }
  if (option == kComPort) negotiated_ = true;
}

// Stays true after the flood reaches its limit, until CloseClient resets the count.
bool FaultServer::Flooding() const { return mode_ == FaultMode::kEndlessSubneg && flooded_ > 0; }

// Logs the request, then echoes its value as the answer. Option 44, command 1, value 00 00 25 80
// (9600 baud) logs "1:00002580 " and answers with command 101 and the same four bytes.
void FaultServer::Subnegotiation() {
  if (mode_ == FaultMode::kSilent || sb_.size() < 2 || uint8_t(sb_[0]) != kComPort) return;
  if (Flooding()) return;  // nothing may end the sub-negotiation it has begun
  const auto command = static_cast<uint8_t>(sb_[1]);
  std::string value = sb_.substr(2);
  if (settings_.size() < kKeepAtMost) {
    char text[8];
    std::snprintf(text, sizeof text, "%u:", command);
    settings_ += text;
    for (char c : value) {
      std::snprintf(text, sizeof text, "%02X", static_cast<uint8_t>(c));
      settings_ += text;
    }
    settings_ += ' ';
  }
  // Makes a four-byte baud value eight bytes long; the log above keeps what the client sent.
  if (command == 1 && mode_ == FaultMode::kLongBaudAnswer) value.append(4, '\0');
  if (command == 3 && parityAnswer_ != 0) value.assign(1, static_cast<char>(parityAnswer_.load()));
  std::string answer = Cmd({kIac, kSb, kComPort, command + 100});
  for (char c : value) {
    answer.push_back(c);
    // A 255 inside the value is doubled, or the client would read it as the start of a command.
    if (static_cast<uint8_t>(c) == kIac) answer.push_back(c);
  }
  answer += Cmd({kIac, kSe});
  Queue(answer);
}

}  // namespace qmtest
