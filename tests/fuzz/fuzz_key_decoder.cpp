// The terminal key decoder on any byte stream, with "time passes" events and terminal key
// sequences interleaved. What comes out is keys in the BIOS form and nothing else: every 0 is
// followed by a non-zero scan code, plain printable bytes come out as themselves, and once the
// escape delay has gone by nothing is left pending. The keys then go through WaitKey on a key
// source of their own: every WaitKey returns with exactly the one flag its key names, and
// every key that names none rings the bell instead.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/core/key_source.h"
#include "platform/core/text_screen.h"
#include "platform/host/terminal/key_decoder.h"
#include "support/key_model.h"
#include "toolkit/keys.h"

namespace {

struct KeysUsedUp {};

// The decoded bytes, handed to the console one read at a time.
class ByteKeys : public platform::KeySourceDevice {
 public:
  explicit ByteKeys(const std::vector<uint8_t>& bytes) : bytes_(bytes.begin(), bytes.end()) {}
  uint8_t ReadChar() override {
    if (bytes_.empty()) throw KeysUsedUp{};
    uint8_t b = bytes_.front();
    bytes_.pop_front();
    ++read_;
    return b;
  }
  bool KeyWaiting() override { return !bytes_.empty(); }
  size_t Read() const { return read_; }

 private:
  std::deque<uint8_t> bytes_;
  size_t read_ = 0;
};

// What WaitKey must make of one key: the flag it raises, or none (the bell).
struct Expected {
  int flag;  // byte offset of the flag in TKeyFlags, -1: the bell
};

Expected ExpectedFor(bool extended, uint8_t code) {
  uint8_t keyCode = code;
  if (!extended && code == 27) keyCode = 147;
  if (!extended && code == 13) keyCode = 138;
  if (extended) keyCode = ModelKeyCodeOfScan(code);
  return {ModelFlagForKeyCode(keyCode)};
}

// Keys a terminal description may name, for the sequences the input adds.
const host::BiosKey kDescribedKeys[] = {
    {true, 59}, {true, 68}, {true, 72}, {true, 80},  {true, 71}, {true, 73},
    {true, 84}, {true, 90}, {true, 83}, {false, 13}, {false, 8}, {false, 127},
};

bool Printable(uint8_t b) { return b >= 0x20 && b <= 0x7E; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  host::KeyDecoder decoder(input.ConsumeBool() ? host::TerminalFamily::Vt220
                                               : host::TerminalFamily::Xterm);
  std::vector<uint8_t> out;
  size_t fed = 0;
  auto drain = [&] {
    while (decoder.HasOutput()) out.push_back(decoder.TakeByte());
    FUZZ_CHECK(decoder.TakeByte() == 0 && !decoder.HasOutput(), "output left after draining");
    FUZZ_CHECK(decoder.MsUntilDecided() <= host::KeyDecoder::kEscapeDelayMs, "waits %u ms",
               decoder.MsUntilDecided());
    FUZZ_CHECK(decoder.Pending() || decoder.MsUntilDecided() == 0, "nothing pending, yet waits");
  };

  while (input.remaining_bytes() > 0) {
    const int op = input.ConsumeIntegralInRange(0, 15);
    if (op < 11) {
      const std::string chunk = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(1, 8));
      const bool wasPending = decoder.Pending();
      const size_t before = out.size();
      decoder.Feed(chunk);
      fed += chunk.size();
      drain();
      bool printable = true;
      for (char c : chunk) printable = printable && Printable(static_cast<uint8_t>(c));
      if (!wasPending && printable)
        FUZZ_CHECK(std::string(out.begin() + before, out.end()) == chunk,
                   "printable bytes did not come out as themselves");
    } else if (op < 15) {
      decoder.TimePassed(input.ConsumeIntegralInRange<uint32_t>(0, 40));
      drain();
    } else {
      std::string sequence = "\x1b";
      sequence += input.ConsumeBool() ? '[' : 'O';
      sequence += input.ConsumeBytesAsString(input.ConsumeIntegralInRange(1, 6));
      const host::BiosKey key = kDescribedKeys[input.ConsumeIntegralInRange<size_t>(
          0, sizeof kDescribedKeys / sizeof kDescribedKeys[0] - 1)];
      decoder.AddSequence(sequence, key);
    }
  }
  decoder.TimePassed(host::KeyDecoder::kEscapeDelayMs);
  drain();
  FUZZ_CHECK(!decoder.Pending(), "still pending after the escape delay");
  FUZZ_CHECK(out.size() <= 2 * fed, "%zu bytes out of %zu in", out.size(), fed);

  // The BIOS form, and what WaitKey must make of each key.
  std::vector<Expected> expected;
  std::vector<size_t> keyEnds;  // bytes read once each key is taken
  for (size_t i = 0; i < out.size(); ++i) {
    const bool extended = out[i] == 0;
    if (extended) {
      FUZZ_CHECK(i + 1 < out.size(), "a 0 ends the output");
      FUZZ_CHECK(out[i + 1] != 0, "scan code 0 at byte %zu", i + 1);
      ++i;
    }
    expected.push_back(ExpectedFor(extended, out[i]));
    keyEnds.push_back(i + 1);
  }

  platform::InitTextScreen();
  size_t refused = 0;
  for (const Expected& e : expected) refused += e.flag < 0 ? 1 : 0;
  ByteKeys keys(out);
  platform::BindKeySource(&keys);
  size_t key = 0;
  try {
    for (;;) {
      const uint64_t bells = platform::TextScreen.bells;
      WaitKey();
      // The keys before this one that name no flag each rang once.
      size_t rung = 0;
      while (key < expected.size() && expected[key].flag < 0) ++key, ++rung;
      FUZZ_CHECK(key < expected.size(), "WaitKey returned past the last key");
      FUZZ_CHECK(keys.Read() == keyEnds[key], "WaitKey read %zu bytes, the key ends at %zu",
                 keys.Read(), keyEnds[key]);
      FUZZ_CHECK(RaisedKeyFlagCount() == 1, "%d flags raised", RaisedKeyFlagCount());
      FUZZ_CHECK(FirstRaisedKeyFlag() == expected[key].flag, "flag %d raised, %d expected",
                 FirstRaisedKeyFlag(), expected[key].flag);
      FUZZ_CHECK(platform::TextScreen.bells - bells == rung, "%llu bells for %zu refused keys",
                 static_cast<unsigned long long>(platform::TextScreen.bells - bells), rung);
      ++key;
    }
  } catch (const KeysUsedUp&) {
  }
  while (key < expected.size()) FUZZ_CHECK(expected[key++].flag < 0, "a key was not taken");
  FUZZ_CHECK(keys.Read() == out.size(), "WaitKey stopped inside a key");
  FUZZ_CHECK(RaisedKeyFlagCount() == 0, "flags raised while WaitKey waits");
  FUZZ_CHECK(platform::TextScreen.bells == refused, "%llu bells for %zu refused keys",
             static_cast<unsigned long long>(platform::TextScreen.bells), refused);
  platform::BindKeySource(nullptr);
  return 0;
}
