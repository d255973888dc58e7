/*
 * Binds each row of the settings screen to one member of InterfaceSettings, so the screen can
 * read, show and step it without knowing its type. Templates over a member pointer produce plain
 * get and set functions, and the builders put these into the records of a constexpr table.
 * FieldValueText and StepFieldValue then work from a record alone: both read through get, and only
 * StepFieldValue writes, through set.
 */
#include "shell/settings_fields.h"

#include <cstdio>
#include <type_traits>

#include "settings/interface_settings.h"

namespace {

template <auto member>
int32_t Get() {
  return static_cast<int32_t>(InterfaceSettings.*member);
}

// The cast narrows to the member's own type without a range check, so the caller must pass a value
// that fits.
template <auto member>
void Set(int32_t value) {
  using Value = std::remove_reference_t<decltype(InterfaceSettings.*member)>;
  InterfaceSettings.*member = static_cast<Value>(value);
}

// The protocol as a switch: any text but "No " counts as on, so F1 makes a damaged text "No ".
int32_t GetProtocol() { return ProtocolOff() ? 0 : 1; }
// The blank after "No" keeps both texts three columns wide, so that "No " painted over "Yes"
// leaves no letter behind.
void SetProtocol(int32_t on) { InterfaceSettings.protocol.Assign(on ? "Yes" : "No "); }

// The kinds of row of the table, one builder each.
template <auto member>
constexpr SettingsField NumberOption(const char* label, uint8_t row, uint8_t width,
                                     const uint16_t* numbers, int32_t count, uint8_t blanks) {
  // The width is only a minimum when the number is printed: with width 4 a five-digit number takes
  // five columns, and the five blanks of the baud row clear them before a shorter one is written.
  SettingsField f{label, row, FieldKind::kPortOption, width, Shown::kOptionNumber};
  f.get = Get<member>;
  f.set = Set<member>;
  f.numbers = numbers;
  f.count = count;
  f.blanks = blanks;
  return f;
}

template <auto member>
constexpr SettingsField NameOption(const char* label, uint8_t row, FieldKind kind, uint8_t width,
                                   const char* const* names, int32_t count) {
  // FieldValueText does not pad names and blanks stays 0, so the names of one table need a common
  // length to cover each other when stepped.
  SettingsField f{label, row, kind, width, Shown::kOptionName};
  f.get = Get<member>;
  f.set = Set<member>;
  f.names = names;
  f.count = count;
  return f;
}

template <auto member>
constexpr SettingsField Stepped(const char* label, uint8_t row, FieldKind kind, int32_t count) {
  // One column is enough while count is at most 9.
  SettingsField f{label, row, kind, 1, Shown::kNumber};
  f.get = Get<member>;
  f.set = Set<member>;
  f.count = count;
  return f;
}

// Number and text are separate: set changes only the number, and the row shows the old digits
// until the caller rebuilds *text.
template <auto member>
constexpr SettingsField Typed(const char* label, uint8_t row, uint8_t digits, ShortString* text) {
  SettingsField f{label, row, FieldKind::kNumber, digits, Shown::kText};
  f.get = Get<member>;
  f.set = Set<member>;
  f.text = text;
  return f;
}

template <auto member>
constexpr SettingsField Switch(const char* label, uint8_t row) {
  // The count stays 0, which is how StepFieldValue knows a switch.
  SettingsField f{label, row, FieldKind::kToggle, 3, Shown::kYesNo};
  f.get = Get<member>;
  f.set = Set<member>;
  return f;
}

// The protocol text, shown as it stands, switched between "Yes" and "No ".
constexpr SettingsField ProtocolSwitch(const char* label, uint8_t row) {
  SettingsField f{label, row, FieldKind::kToggle, 3, Shown::kText};
  f.get = GetProtocol;
  f.set = SetProtocol;
  f.text = &InterfaceSettings.protocol;
  return f;
}

using S = TInterfaceSettings;
using K = FieldKind;

// The thirteen fields, field n at index n - 1.
constexpr SettingsField kFields[kSettingsFieldCount] = {
    NumberOption<&S::baudIndex>("Baud Rate        :", 8, 4, BaudRates, kBaudRateCount, 5),
    NumberOption<&S::dataBitsIndex>("Data Bits        :", 9, 1, DataBitsValues, kDataBitsCount, 1),
    NumberOption<&S::stopBitsIndex>("Stop Bits        :", 10, 1, StopBitsValues, kStopBitsCount, 1),
    NameOption<&S::parityIndex>("Parity           :", 11, K::kPortOption, 8, ParityNames,
                                kParityCount),
    Stepped<&S::commPort>("Comm Port        :", 12, K::kPortOption, 2),
    Typed<&S::unitAddress>("Unit Address     :", 13, 3, &unitAddressText),
    ProtocolSwitch("485/422 Protocol :", 14),
    Typed<&S::pollingDelay>("Polling Delay(mS):", 15, 4, &pollingDelayText),
    Typed<&S::pollTimeout>("Poll Timeout (mS):", 16, 4, &pollTimeoutText),
    Stepped<&S::machineSpeed>("Machine Speed    :", 17, K::kToggle, 9),
    Switch<&S::colourScreen>("Color Screen     :", 18),
    NameOption<&S::pollRange>("Poll Range       :", 19, K::kToggle, 12, PollRangeNames,
                              kPollRangeCount),
    Switch<&S::displayAllPolls>("Display all Polls:", 20),
};

}  // namespace

// The field is not checked: 0, the screen's code for leaving, would index before the table.
const SettingsField& SettingsFieldAt(int field) { return kFields[field - 1]; }

ShortString FieldValueText(const SettingsField& f) {
  const int32_t value = f.get();
  // The width is a uint8_t, so padding reaches at most 255 columns and the buffer still has room
  // for the terminator.
  char number[ShortString::kCapacity + 16];
  switch (f.shown) {
    case Shown::kOptionNumber:
      std::snprintf(number, sizeof number, "%*d", f.width, f.numbers[value]);
      return ShortString(number);
    case Shown::kOptionName:
      return ShortString(f.names[value]);
    case Shown::kNumber:
      std::snprintf(number, sizeof number, "%*d", f.width, static_cast<int>(value));
      return ShortString(number);
    case Shown::kText:
      return *f.text;
    case Shown::kYesNo:
      break;
  }
  return ShortString(value ? "Yes" : "No ");
}

void StepFieldValue(const SettingsField& f) {
  if (f.count == 0) {
    f.set(f.get() ? 0 : 1);
    return;
  }
  // With count 9, 8 becomes 9, and 9 gives 10, which wraps to 1. A stored value above the count
  // also lands on 1.
  const int32_t next = f.get() + 1;
  f.set(next > f.count ? 1 : next);
}
