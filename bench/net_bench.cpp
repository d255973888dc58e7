// The network line on 127.0.0.1, against the tests' own good device server:
//  - NetOpenAndNegotiate: from the start of the connect to the line settled (the negotiation's
//    answers and the acknowledgements of the settings in), RFC 2217 and raw TCP.

#include <benchmark/benchmark.h>
#include <poll.h>

#include <string>

#include "net/fault_server.h"
#include "net/line_loop.h"
#include "platform/host/process/monotonic_time.h"
#include "platform/host/process/name_lookup.h"
#include "platform/host/serial/net_line.h"

namespace {

using host::NetLine;

host::NetEndpoint Endpoint(uint16_t port, bool telnet) {
  return qmtest::LoopbackEndpoint(
      port, telnet ? host::NetProtocol::kRfc2217 : host::NetProtocol::kRawTcp);
}

template <typename Done>
bool RunUntil(NetLine& line, Done done) {
  return qmtest::LineLoop{line}.RunUntil(done, 3000);
}

void NetOpenAndNegotiate(benchmark::State& state) {
  const bool telnet = state.range(0) == 1;
  qmtest::FaultServer server(telnet ? qmtest::FaultMode::kGood : qmtest::FaultMode::kRaw);
  NetLine line(Endpoint(server.Port(), telnet));
  int opened = 0;
  for (auto _ : state) {
    line.Open(host::MonotonicNs());
    line.ApplyLine({9600, 8, 'N', 1}, true, true, false);
    if (!RunUntil(line, [&] { return !line.Opening() && line.Settled(host::MonotonicNs()); }) ||
        !line.Usable()) {
      state.SkipWithError("the line did not open");
      return;
    }
    // Closed once the server has taken it, as a mode's opening is: connections closed faster
    // than a server takes them fill its queue, and the next connect waits for a retry.
    ++opened;
    state.PauseTiming();
    RunUntil(line, [&] { return server.Connections() >= opened; });
    state.ResumeTiming();
    line.Close();
  }
  state.SetLabel(telnet ? "rfc2217" : "raw tcp");
}
BENCHMARK(NetOpenAndNegotiate)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
