/*
 * Models one reader unit: its settings, its four timed outputs and its queue of bar codes. Execute
 * tries a command text first as an output command and then as a programming command; the latter is
 * looked up in kVocabulary and changes settings_, which later reads and PowerUp consult. Read
 * turns a label into the text to send, queues it and switches on the outputs chosen for a good
 * read, and Acknowledged takes the oldest text off the queue. No clock is read here: the caller
 * passes in the time, asks NextExpiry when the next output is due and calls Expire then.
 */
#include "reader.h"

#include <algorithm>
#include <cstdio>

namespace qmsim {

namespace {

constexpr Micros kMicrosPerSecond = 1000 * kMicrosPerMs;

// True for an empty text as well, which is what lets a programming command come without digits.
bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Does not check its input: callers make sure that it holds digits, two at most, so the value
// stays within 0 to 99. An empty text gives 0.
int DigitsValue(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

std::string Number(long n) { return std::to_string(n); }

// One entry of the programming vocabulary: the letters after the NUL, how many digits may
// follow, and what the command does to the settings table: sets a switch, or sets a number to the
// digits times a unit (a unit of 0 sets it to 0 and the digits mean nothing). Digits that mean
// nothing are accepted and logged. In the text, "#" stands for the number set.
struct ProgrammingCommand {
  // Matched whole, without the NUL and the digits, so "ACE" and "ACD" are separate entries.
  std::string_view letters;
  int minDigits;
  int maxDigits;
  // Null in an entry that sets a number; flagValue then has no effect.
  bool ReaderSettings::*flag;
  bool flagValue;
  // Null in an entry that sets a switch; unit is 0 there, which also marks the digits as
  // meaningless.
  int ReaderSettings::*number;
  int unit;
  std::string_view text;
};

using S = ReaderSettings;

// The search stops at the first entry with the same letters, so letters must not repeat, while the
// order of the entries is free. Equal limits demand an exact count: "AL" takes two digits, so
// length 8 is written "AL08".
constexpr ProgrammingCommand kVocabulary[] = {
    {"AO", 0, 2, &S::code39On, true, nullptr, 0, "Code 39 on"},
    {"AF", 0, 2, &S::code39On, false, nullptr, 0, "Code 39 off"},
    {"ACE", 0, 2, &S::code39CheckDigit, true, nullptr, 0, "Code 39 check digit on"},
    {"ACD", 0, 2, &S::code39CheckDigit, false, nullptr, 0, "Code 39 check digit off"},
    {"ATE", 0, 2, &S::code39CheckDigitSent, true, nullptr, 0, "Code 39 check digit transmitted"},
    {"ATD", 0, 2, &S::code39CheckDigitSent, false, nullptr, 0,
     "Code 39 check digit not transmitted"},
    {"AL", 2, 2, nullptr, false, &S::code39Length, 1, "Code 39 length #"},
    {"ASE", 0, 0, &S::code39StartStopSent, true, nullptr, 0,
     "Code 39 start/stop characters transmitted"},
    {"ASD", 0, 0, &S::code39StartStopSent, false, nullptr, 0,
     "Code 39 start/stop characters not transmitted"},
    {"HO", 0, 0, &S::i25On, true, nullptr, 0, "Interleaved 2 of 5 on"},
    {"HF", 0, 0, &S::i25On, false, nullptr, 0, "Interleaved 2 of 5 off"},
    {"HCE", 0, 0, &S::i25CheckDigit, true, nullptr, 0, "Interleaved 2 of 5 check digit on"},
    {"HCD", 0, 0, &S::i25CheckDigit, false, nullptr, 0, "Interleaved 2 of 5 check digit off"},
    {"HTE", 0, 0, &S::i25CheckDigitSent, true, nullptr, 0,
     "Interleaved 2 of 5 check digit transmitted"},
    {"HTD", 0, 0, &S::i25CheckDigitSent, false, nullptr, 0,
     "Interleaved 2 of 5 check digit not transmitted"},
    {"HL", 2, 2, nullptr, false, &S::i25Length, 1, "Interleaved 2 of 5 length #"},
    {"HA", 1, 1, nullptr, false, &S::i25Algorithm, 1, "Interleaved 2 of 5 check digit algorithm #"},
    // STE02, STE07 and STE15 are STE with their digits: 20, 70 and 150 ms.
    {"STE", 2, 2, nullptr, false, &S::goodReadBeepMs, 10, "beep after a good read for # ms"},
    {"STD", 0, 0, nullptr, false, &S::goodReadBeepMs, 0, "no beep after a good read"},
    // RTE05 is RTE with its digits: 5 s.
    {"RTE", 2, 2, nullptr, false, &S::goodReadRelayS, 1, "relay on after a good read for # s"},
    {"RTD", 0, 0, nullptr, false, &S::goodReadRelayS, 0, "no relay after a good read"},
    {"LGE", 2, 2, nullptr, false, &S::goodReadGreenS, 1, "green LED on after a good read for # s"},
    {"LRE", 2, 2, nullptr, false, &S::goodReadRedS, 1, "red LED on after a good read for # s"},
    {"LGD", 0, 2, nullptr, false, &S::goodReadGreenS, 0, "green LED on after a good read disabled"},
    {"LRD", 0, 2, nullptr, false, &S::goodReadRedS, 0, "red LED on after a good read disabled"},
    {"LGO", 0, 2, &S::greenOnAtPowerUp, true, nullptr, 0, "green LED on after power-up"},
    {"LRO", 0, 2, &S::redOnAtPowerUp, true, nullptr, 0, "red LED on after power-up"},
    {"LGF", 0, 2, &S::greenOnAtPowerUp, false, nullptr, 0, "green LED off after power-up"},
    {"LRF", 0, 2, &S::redOnAtPowerUp, false, nullptr, 0, "red LED off after power-up"},
};

// Carries out one entry with its digits; returns the log text.
std::string Apply(const ProgrammingCommand& command, std::string_view digits, ReaderSettings& s) {
  std::string text(command.text);
  if (command.flag != nullptr) s.*command.flag = command.flagValue;
  if (command.number != nullptr) {
    // For "STE07" this is 7 * 10 = 70, so goodReadBeepMs becomes 70 and the log reads "beep after
    // a good read for 70 ms". With a unit of 0 the product is 0 whatever the digits.
    const int value = DigitsValue(digits) * command.unit;
    s.*command.number = value;
    if (const std::size_t at = text.find('#'); at != std::string::npos) {
      text.replace(at, 1, Number(value));
    }
  }
  // "AO12" switches Code 39 on just as "AO" does; the 12 merely shows in the log, as "Code 39 on
  // (value 12)".
  if (command.unit == 0 && !digits.empty()) text += " (value " + std::string(digits) + ")";
  return text;
}

}  // namespace

void Reader::Log(Micros now, std::string_view text) const {
  log_->At(now, "addr " + Number(address_) + ": " + std::string(text));
}

void Reader::PowerUp(Micros now) {
  // A duration of 0 leaves the LED on until a command switches it off or a later switch-on gives
  // it an end.
  if (settings_.greenOnAtPowerUp) SwitchOnFor(green_, "green LED", 0, "s", 0, now, "power-up");
  if (settings_.redOnAtPowerUp) SwitchOnFor(red_, "red LED", 0, "s", 0, now, "power-up");
}

void Reader::Execute(std::string_view text, Micros now) {
  // The order is free of conflicts: an output command starts with one of six punctuation marks, a
  // programming command with NUL. Both return false without changing anything when the text is not
  // theirs, so a malformed command ends up in the log as unknown.
  if (ExecuteOutputCommand(text, now) || ExecuteProgrammingCommand(text, now)) return;
  Log(now, "unknown command " + Quoted(text));
}

// duration 0 with a unit of seconds: on until switched off.
void Reader::SwitchOnFor(OutputState& output, const char* name, Micros duration, const char* unit,
                         long amount, Micros now, const char* why) {
  output.on = true;
  // The new end replaces an earlier one, even a later end: an LED with 9 s to go that is told 2 s
  // goes off after 2 s. Only duration sets the time; amount and unit are just its wording in the
  // log, so callers must keep them in step.
  output.offAt = duration == 0 ? kNever : now + duration;
  std::string text = name;
  text += duration == 0 ? " on until switched off" : " on for " + Number(amount) + " " + unit;
  if (why[0] != '\0') text += std::string(" (") + why + ")";
  Log(now, text);
}

void Reader::SwitchOff(OutputState& output, const char* name, Micros now, const char* why) {
  output.on = false;
  // Clears the end time too, so that no old expiry is left behind for the next switch-on.
  output.offAt = kNever;
  std::string text = std::string(name) + " off";
  if (why[0] != '\0') text += std::string(" (") + why + ")";
  Log(now, text);
}

bool Reader::ExecuteOutputCommand(std::string_view text, Micros now) {
  // The form is one mark and exactly two digits, such as "}05". The digits are required for the
  // two off commands as well, although their value is not used.
  if (text.size() != 3 || !AllDigits(text.substr(1))) return false;
  const int n = DigitsValue(text.substr(1));
  switch (text[0]) {
    case '{':
      SwitchOff(red_, "red LED", now, "");
      return true;
    case '[':
      SwitchOff(green_, "green LED", now, "");
      return true;
    case '}':
      // "}05" lights the LED for 5 s. "}00" gives a duration of 0, which SwitchOnFor takes as on
      // until switched off.
      SwitchOnFor(red_, "red LED", n * kMicrosPerSecond, "s", n, now, "");
      return true;
    case ']':
      SwitchOnFor(green_, "green LED", n * kMicrosPerSecond, "s", n, now, "");
      return true;
    case '&':
      // Zero is handled apart for the speaker and the relay, since SwitchOnFor would leave them on
      // without an end.
      if (n == 0) {
        Log(now, "speaker on for 0 ms: no sound");
      } else {
        // The digits count units of 10 ms: "&15" sounds for 150 ms.
        SwitchOnFor(speaker_, "speaker", n * 10 * kMicrosPerMs, "ms", n * 10L, now, "");
      }
      return true;
    case '!':
      if (n == 0) {
        Log(now, "relay on for 0 s: not switched");
      } else {
        SwitchOnFor(relay_, "relay", n * kMicrosPerSecond, "s", n, now, "");
      }
      return true;
    default:
      return false;
  }
}

bool Reader::ExecuteProgrammingCommand(std::string_view text, Micros now) {
  // The length test comes first because an empty text has no first byte to look at.
  if (text.empty() || text[0] != '\0') return false;
  std::size_t end = 1;
  while (end < text.size() && text[end] >= 'A' && text[end] <= 'Z') ++end;
  // NUL followed by "AL08" splits into the letters "AL" and the digits "08". Anything after the
  // letters that is not a digit, a lower-case letter for instance, makes the whole text unknown.
  const std::string_view letters = text.substr(1, end - 1);
  const std::string_view digits = text.substr(end);
  if (!AllDigits(digits)) return false;
  const auto count = static_cast<int>(digits.size());
  for (const ProgrammingCommand& command : kVocabulary) {
    if (command.letters != letters) continue;
    // The letters are known but the digit count is not allowed, so the command is refused whole
    // and no setting changes.
    if (count < command.minDigits || count > command.maxDigits) return false;
    Log(now, Apply(command, digits, settings_));
    return true;
  }
  return false;
}

// Builds the text to send from the label's data under the current settings. The two symbologies
// differ in what data holds: for Code 39 the check character is not part of it and is added here,
// while for Interleaved 2 of 5 with the check digit on, the last digit is taken to be the check
// digit.
std::string Reader::Decode(const Symbol& symbol) const {
  const std::string& data = symbol.data;
  if (symbol.symbology == Symbology::kCode39) {
    std::string sent = data;
    if (settings_.code39CheckDigit && settings_.code39CheckDigitSent) {
      sent += Code39CheckCharacter(data);
    }
    // The asterisks go on last so that they enclose the check character too.
    return settings_.code39StartStopSent ? "*" + sent + "*" : sent;
  }
  if (!settings_.i25CheckDigit) return data;
  // The label's last digit is its check digit; it reaches the line only when transmitted.
  const std::string digits = data.substr(0, data.size() - 1);
  // For data "1234" digits is "123"; the digit sent after it is computed from "123", not copied
  // from the label.
  return settings_.i25CheckDigitSent ? digits + Interleaved2of5CheckDigit(digits) : digits;
}

// Gives nothing when the label's symbology is off, and then neither the queue nor an output
// changes. Otherwise it returns the decoded text, even if Enqueue had to drop it because the queue
// was full.
std::optional<std::string> Reader::Read(const Symbol& symbol, Micros now) {
  const bool on = symbol.symbology == Symbology::kCode39 ? settings_.code39On : settings_.i25On;
  const std::string name = SymbologyName(symbol.symbology);
  if (!on) {
    Log(now, name + " label " + Quoted(symbol.data) + " not read: " + name + " off");
    return std::nullopt;
  }
  std::string text = Decode(symbol);
  Log(now, "good read, " + name + " " + Quoted(text));
  // Passes a copy, since text is still needed as the return value.
  Enqueue(text, now);
  const ReaderSettings& s = settings_;
  // For these four settings 0 means no signal. The tests are needed because SwitchOnFor reads a
  // duration of 0 as on without an end. A good read also overrides the end time an earlier command
  // gave the same output.
  if (s.goodReadBeepMs > 0) {
    SwitchOnFor(speaker_, "speaker", s.goodReadBeepMs * kMicrosPerMs, "ms", s.goodReadBeepMs, now,
                "good read");
  }
  if (s.goodReadRelayS > 0) {
    SwitchOnFor(relay_, "relay", s.goodReadRelayS * kMicrosPerSecond, "s", s.goodReadRelayS, now,
                "good read");
  }
  if (s.goodReadGreenS > 0) {
    SwitchOnFor(green_, "green LED", s.goodReadGreenS * kMicrosPerSecond, "s", s.goodReadGreenS,
                now, "good read");
  }
  if (s.goodReadRedS > 0) {
    SwitchOnFor(red_, "red LED", s.goodReadRedS * kMicrosPerSecond, "s", s.goodReadRedS, now,
                "good read");
  }
  return text;
}

void Reader::Enqueue(std::string text, Micros now) {
  // When the queue is full the new bar code is lost and the older ones keep their places.
  if (queue_.size() >= kQueueCapacity) {
    Log(now, "queue full (" + Number(static_cast<long>(kQueueCapacity)) + "), bar code " +
                 Quoted(text) + " dropped");
    return;
  }
  queue_.push_back(std::move(text));
  // text has been moved from, so the log takes the bar code from the queue.
  Log(now, "bar code " + Quoted(queue_.back()) + " queued (" +
               Number(static_cast<long>(queue_.size())) + " waiting)");
}

void Reader::Acknowledged(Micros now) {
  // An acknowledgement with nothing queued is ignored without a log line.
  if (queue_.empty()) return;
  const std::string text = queue_.front();
  queue_.pop_front();
  // The count belongs to the bar code just removed, so the next one in front starts from 0.
  oldestSends_ = 0;
  Log(now, "bar code " + Quoted(text) + " acknowledged (" +
               Number(static_cast<long>(queue_.size())) + " waiting)");
}

void Reader::Expire(Micros now) {
  const struct {
    OutputState* output;
    const char* name;
  } outputs[] = {
      {&red_, "red LED"}, {&green_, "green LED"}, {&speaker_, "speaker"}, {&relay_, "relay"}};
  for (const auto& o : outputs) {
    // An end exactly at now counts as reached, so calling this at the time NextExpiry gave does
    // switch the output off. Outputs without an end have offAt at kNever and stay on.
    if (o.output->on && o.output->offAt <= now) SwitchOff(*o.output, o.name, now, "time up");
  }
}

Micros Reader::NextExpiry() const {
  Micros next = kNever;
  for (const OutputState* o : {&red_, &green_, &speaker_, &relay_}) {
    // With the red LED due at 3 s and the relay at 5 s the result is 3 s. If nothing is on, or
    // what is on has no end, it stays kNever.
    if (o->on) next = std::min(next, o->offAt);
  }
  return next;
}

}  // namespace qmsim
