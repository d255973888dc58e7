// A device server of the tests' own on 127.0.0.1: a good RFC 2217 (or raw TCP) server, or one
// of the faults a console must survive. It serves one connection at a time on a thread of its
// own (a new connection replaces the old one, as a device server that kicks the old user), and
// everything it sends or keeps is bounded, so that a test of a fault ends by itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace qmtest {

enum class FaultMode : uint8_t {
  kGood,            // answers the negotiation and every SET-* with what was asked
  kRaw,             // raw TCP: no Telnet at all, data only
  kSilent,          // answers no negotiation; reads and drops everything
  kLongBaudAnswer,  // as kGood, but answers SET-BAUDRATE with 8 bytes
  kRequestLoop,     // as kGood, and sends option requests without end (up to kFloodBytes)
  kEndlessSubneg,   // as kGood, then begins a sub-negotiation that never ends
  kCloseMidReply,   // as kGood; at the first data it sends half a reply and closes
  kNeverRead,       // accepts and never reads nor writes
  kKick,            // accepts and closes at once
  kRefuseBinary,    // refuses BINARY both ways
};

// The mode of a name as the command line gives it ("good", "silent", ...); false if none.
bool FaultModeNamed(std::string_view name, FaultMode& mode);

class FaultServer {
 public:
  static constexpr size_t kFloodBytes = 8 << 20;

  // Listens on 127.0.0.1 (or ::1 with `ipv6`) at an ephemeral port, or at `port`.
  explicit FaultServer(FaultMode mode, bool ipv6 = false, uint16_t port = 0);
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  bool Listening() const { return listenFd_ >= 0; }
  uint16_t Port() const { return port_; }

  // The data received so far (Telnet undone), and the raw bytes of the Telnet commands.
  std::string Received() const;
  std::string Commands() const;
  // The SET-* values received, as "1:0000258003" hex per request, in order.
  std::string Settings() const;
  int Connections() const { return connections_; }
  // Sends bytes as they are (the test encodes them) on the current connection.
  void Send(std::string_view bytes);
  // Closes the current connection (a server restarted), and stops or goes on accepting.
  void Drop();
  void StopListening();
  // How the server answers SET-PARITY (0: with what was asked).
  void AnswerParityWith(uint8_t value) { parityAnswer_ = value; }

 private:
  void Loop();
  void Accept();
  void Serve();
  void Take(const uint8_t* bytes, size_t count);
  void Negotiate(uint8_t verb, uint8_t option);
  void Subnegotiation();
  void Queue(std::string_view bytes);
  void CloseClient();
  bool Flooding() const;

  FaultMode mode_;
  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stoppedListening_{false};
  std::atomic<int> connections_{0};
  std::atomic<uint8_t> parityAnswer_{0};
  std::thread thread_;

  mutable std::mutex lock_;
  int clientFd_ = -1;
  std::string outgoing_;
  std::string received_;
  std::string commands_;
  std::string settings_;
  size_t flooded_ = 0;
  bool negotiated_ = false;
  bool dropWanted_ = false;
  bool stopListeningWanted_ = false;
  bool closeAfterSend_ = false;
  // The Telnet parse of what the client sends.
  int state_ = 0;
  uint8_t verb_ = 0;
  std::string sb_;
};

}  // namespace qmtest
