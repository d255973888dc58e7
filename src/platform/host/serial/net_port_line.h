// A COM port behind a device server as a line of the 8250 emulation (line.h): the network line
// (net_line.h) in the shape every line has. Its opening is the connection and the negotiation,
// completed in the loop (kOpening meanwhile); its settings are sent to the server and pending
// until acknowledged or the line's bound has passed; its modem lines are the server's reports
// (raw TCP: not known); the RS485 direction of a multidrop line is the server's ("server": RTS is
// never sent then); a lost connection is kGone until it is made again. Bytes that arrived before
// a loss are still read before the line is seen gone, so that half a reply reaches the ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/process/net_endpoint.h"
#include "platform/host/serial/line.h"
#include "platform/host/serial/net_line.h"

namespace host {

class NetPortLine : public Line {
 public:
  // The raw TCP line's warning, once per opening.
  static constexpr const char* kRawTcpWarning =
      "raw TCP: line settings and modem lines are the server's";
  // Warnings of the server's answers kept until taken, at most.
  static constexpr size_t kKeptWarnings = 8;

  // Begins the opening at `nowNs`.
  NetPortLine(const NetEndpoint& endpoint, uint64_t nowNs);

  LineState State() const override;
  const PortFailure& Failure() const override;
  std::string Resolved() const override { return net_.ConnectedTo(); }
  int Descriptor() const override { return net_.Fd(); }
  short Events() const override { return net_.Events(); }
  uint64_t DeadlineNs() const override { return net_.DeadlineNs(); }
  void Flush() override { net_.Flush(); }
  void Service(short asked, short revents, uint64_t nowNs) override;
  short Look(short asked) override;
  bool HoldsData() const override;
  size_t Read(uint8_t* bytes, size_t room) override;
  bool WriteReady() const override { return net_.TakesByte(); }
  bool Drained() const override { return net_.Usable() && !net_.Pending(); }
  size_t Write(const uint8_t* bytes, size_t count) override;
  void Apply(const capture::LineSettings& asked) override;
  bool SettingsPending() const override;
  std::optional<capture::LineSettings> Applied() const override { return std::nullopt; }
  void SetModemLines(bool dtr, bool rts) override;
  std::optional<ModemLines> ModemStatus() override;
  LineErrors TakeErrors() override;
  std::optional<LineRemarks> Remarks() const override;
  std::vector<std::string> TakeWarnings() override;
  void UseDirection(bool multidrop) override;
  LineDirection Direction() const override;
  int LatencyMs() const override { return -1; }
  void Close() override;
  void CloseFromSignal() override;

  const NetLine& Net() const { return net_; }

 private:
  void KeepWarnings();

  NetLine net_;
  bool telnet_ = false;
  bool multidrop_ = false;
  bool dtr_ = false;
  bool rts_ = false;
  bool openingWarned_ = false;  // the opening's own warnings were taken
  std::vector<std::string> warnings_;
  std::string held_;  // taken from the network line, not read yet
  size_t heldRead_ = 0;
  uint32_t returnsSeen_ = 0;
  bool closedFromSignal_ = false;
};

// The maker of COM ports' lines: a port named by URL (process/net_ports.h) is a network line,
// every other one what `other` makes.
LineMaker NetOrOtherLineMaker(LineMaker other);

}  // namespace host
