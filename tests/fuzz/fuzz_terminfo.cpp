// The reading of a terminal description on any bytes, and the parameter language on every
// string it yields: a description is taken or refused, never read past its bytes; each string
// it gives ends inside it; a template put in with any parameters gives at most 8 kB; and the
// key decoder takes the key strings of any description.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "platform/host/terminal/key_decoder.h"
#include "platform/host/terminal/terminfo_entry.h"
#include "platform/host/terminal/terminfo_keys.h"
#include "platform/host/terminal/terminfo_parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int p1 = input.ConsumeIntegral<int>();
  const int p2 = input.ConsumeIntegral<int>();
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  // The bytes as a template of their own, then as a description.
  FUZZ_CHECK(host::FormatParameters(bytes, {p1, p2}).size() <= 8192, "template of %zu bytes",
             bytes.size());
  host::TerminfoEntry entry;
  if (!entry.Parse(bytes)) {
    FUZZ_CHECK(!entry.Loaded(), "refused but loaded");
    return 0;
  }
  auto check = [&](const char* value) {
    if (value == nullptr) return;
    const std::size_t length = std::strlen(value);
    FUZZ_CHECK(host::FormatParameters(value, {p1, p2}).size() <= 8192, "string of %zu bytes",
               length);
  };
  for (int index = 0; index < 420; ++index)
    check(entry.String(static_cast<host::TermString>(index)));
  for (int n = -1; n <= 64; ++n) check(entry.FunctionKey(n));
  host::KeyDecoder decoder;
  host::AddTerminfoKeys(decoder, entry);
  return 0;
}
