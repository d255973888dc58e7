// The parser of what a device server sends, on any bytes in any split: the COM-PORT-OPTION
// client never fails, hands over at most as many data bytes as it was given, keeps what waits
// to be sent under its cap and its warnings few, and reads the MSR and LSR bits it may; and
// data sent through the codec comes back out of a second codec byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/host/serial/com_port_client.h"
#include "platform/host/serial/telnet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider input(bytes, size);
  host::ComPortClient client;
  client.Start();
  client.RequestLine({9600, 8, 'N', 1}, true, true, input.ConsumeBool());
  size_t given = 0;
  std::string data;
  while (input.remaining_bytes() > 0) {
    const std::string chunk = input.ConsumeRandomLengthString(512);
    given += chunk.size();
    client.Receive(chunk, data);
    FUZZ_CHECK(data.size() <= given, "%zu data bytes from %zu", data.size(), given);
    FUZZ_CHECK(client.Outgoing().size() <= host::TelnetCodec::kOutgoingLimit, "%zu waiting",
               client.Outgoing().size());
    if (input.ConsumeBool()) client.Sent(client.Outgoing().size());
    const uint8_t msr = client.ModemStatus();
    FUZZ_CHECK(client.ModemStateReported() || msr == 0xB0, "MSR %02X before a report", msr);
    const uint8_t errors = client.TakeLineErrors();
    FUZZ_CHECK((errors & ~host::comport::kLineErrors) == 0, "LSR bits %02X", errors);
  }
  FUZZ_CHECK(client.TakeWarnings().size() <= 8, "too many warnings");

  // The data path both ways: escaped by one codec, undone by another.
  host::TelnetCodec out;
  host::TelnetCodec in;
  std::string back;
  const std::string sent(reinterpret_cast<const char*>(bytes), size < 4096 ? size : 4096);
  FUZZ_CHECK(out.SendData(sent), "refused %zu bytes", sent.size());
  in.Receive(out.Outgoing(), back);
  FUZZ_CHECK(back == sent, "%zu bytes came back as %zu", sent.size(), back.size());
  return 0;
}
