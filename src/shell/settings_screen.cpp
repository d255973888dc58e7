#include "shell/settings_screen.h"

#include <cstdio>
#include <type_traits>

#include "platform/core/text_screen.h"
#include "settings/interface_settings.h"
#include "toolkit/edit_number.h"
#include "toolkit/keys.h"
#include "toolkit/screen_primitives.h"

namespace {
// The field that has the cursor, 1 to 13.
int16_t settingsField = 1;
}  // namespace

void ResetSettingsScreenState() { settingsField = 1; }

namespace {

constexpr int kLabelColumn = 25;
constexpr int kValueColumn = 43;
constexpr int kFieldCount = 13;
constexpr int kUnitAddressField = 6;
constexpr int kLeave = 0;  // the field loop's "return from the screen"

constexpr const char* kToggleHelp = "<F1>  Toggle Option    <ESC>  Main Menu";
constexpr const char* kNumberHelp = "<HOME>  Clr Field    <ESC>  Main Menu";

// The three handlers of the field loop.
enum class FieldKind : uint8_t {
  kPortOption,  // fields 1 to 5, toggle help: F1 steps the value and repaints it at once
  kNumber,      // number help: the value is typed into the numeric field editor
  kToggle,      // toggle help: F1 steps or switches the value, repainted as the handler reruns
};

// How a value is written after its label.
enum class Shown : uint8_t {
  kOptionNumber,  // numbers[value], right-aligned in `width` columns
  kOptionName,    // names[value]
  kNumber,        // the value itself, right-aligned in `width` columns
  kText,          // *text
  kYesNo,         // "Yes" when the value is not 0, otherwise "No "
};

struct SettingsField {
  const char* label;
  uint8_t row;
  FieldKind kind;
  uint8_t width;  // columns of the value; the digits of a typed number
  Shown shown;
  int32_t (*get)() = nullptr;
  void (*set)(int32_t) = nullptr;
  const uint16_t* numbers = nullptr;   // kOptionNumber: the option table, indexed from 1
  const char* const* names = nullptr;  // kOptionName: the option table, indexed from 1
  int32_t count = 0;                   // F1 steps the value 1 .. count, then 1; 0: a switch
  uint8_t blanks = 0;                  // written before the value as F1 repaints a port option
  ShortString* text = nullptr;         // kText: what is shown
};

template <auto member>
int32_t Get() {
  return static_cast<int32_t>(InterfaceSettings.*member);
}

template <auto member>
void Set(int32_t value) {
  using Value = std::remove_reference_t<decltype(InterfaceSettings.*member)>;
  InterfaceSettings.*member = static_cast<Value>(value);
}

// The protocol as a switch: any text but "No " counts as on, so F1 makes a damaged text "No ".
int32_t GetProtocol() { return ProtocolOff() ? 0 : 1; }
void SetProtocol(int32_t on) { InterfaceSettings.protocol.Assign(on ? "Yes" : "No "); }

// The kinds of row of the table, one builder each.
template <auto member>
constexpr SettingsField NumberOption(const char* label, uint8_t row, uint8_t width,
                                     const uint16_t* numbers, int32_t count, uint8_t blanks) {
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
  SettingsField f{label, row, kind, width, Shown::kOptionName};
  f.get = Get<member>;
  f.set = Set<member>;
  f.names = names;
  f.count = count;
  return f;
}

template <auto member>
constexpr SettingsField Stepped(const char* label, uint8_t row, FieldKind kind, int32_t count) {
  SettingsField f{label, row, kind, 1, Shown::kNumber};
  f.get = Get<member>;
  f.set = Set<member>;
  f.count = count;
  return f;
}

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
constexpr SettingsField kFields[kFieldCount] = {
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

const SettingsField& Field(int field) { return kFields[field - 1]; }

// The value as the screen shows it after its label.
ShortString ValueText(const SettingsField& f) {
  const int32_t value = f.get();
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

void WriteValue(const SettingsField& f) {
  platform::WriteAt(kValueColumn, f.row, ValueText(f).View());
}

// F1: a stepped value goes one up, from its count back to 1; a switch turns over.
void StepValue(const SettingsField& f) {
  if (f.count == 0) {
    f.set(f.get() ? 0 : 1);
    return;
  }
  const int32_t next = f.get() + 1;
  f.set(next > f.count ? 1 : next);
}

// F1 on a port option: the value stepped and written again over its blanks.
void CycleField(int field) {
  const SettingsField& f = Field(field);
  StepValue(f);
  for (int i = 0; i < f.blanks; ++i) platform::WriteAt(kValueColumn + i, f.row, " ");
  WriteValue(f);
}

void DrawSettingsScreen() {
  UseNormalColours();
  ClearWorkRows();
  UseHeadingColours();
  platform::WriteAt(25, 6, "CURRENT INTERFACE SETTINGS");
  UseNormalColours();
  for (const SettingsField& f : kFields)
    if (f.kind == FieldKind::kNumber) *f.text = RebuildNumberText(f.get(), f.width);
  for (const SettingsField& f : kFields) {
    platform::WriteAt(kLabelColumn, f.row, f.label);
    WriteValue(f);
  }
}

void WriteHelp(const char* help) {
  ClearRow(25);
  platform::WriteAt(20, 25, help);
}

void CursorToField(int field) { platform::GotoXY(kValueColumn, Field(field).row); }

// Up and Down from a field; `field` is where every other key leads.
int Move(int field, int up, int down) {
  if (KeyFlags.escPressed) {
    ClearArea(1, 4, 80, 25);
    HideCursor();
    return kLeave;
  }
  if (KeyFlags.upPressed) return up;
  if (KeyFlags.downPressed) return down;
  return field;
}

// Fields 1 to 5: the port options, stepped with F1.
int PortOptionField(int field) {
  WriteHelp(kToggleHelp);
  ShowCursor();
  CursorToField(field);
  WaitKey();
  if (KeyFlags.f1Pressed) {
    CycleField(field);
    return field;
  }
  if (KeyFlags.upPressed && field == 1) {
    Beep();
    return 1;
  }
  return Move(field, field - 1, field + 1);
}

// Fields 6, 8 and 9: numbers typed into the field editor.
int NumberField(int field) {
  const SettingsField& f = Field(field);
  WriteHelp(kNumberHelp);
  int32_t value = f.get();
  EditNumber(kValueColumn, f.row, f.width, value);
  f.set(value);
  *f.text = RebuildNumberText(value, f.width);
  // The unit address is also the address of the addressed frames.
  if (field == kUnitAddressField) currentAddress = static_cast<uint8_t>(value % 256);
  return Move(field, field - 1, field + 1);
}

// Fields 7 and 10 to 13: switches and stepped values, repainted each time the handler runs.
int ToggleField(int field) {
  const SettingsField& f = Field(field);
  WriteHelp(kToggleHelp);
  WriteValue(f);
  CursorToField(field);
  ShowCursor();
  WaitKey();
  if (KeyFlags.f1Pressed) {
    StepValue(f);
    return field;
  }
  // Down on the last field stays there, without a beep.
  return Move(field, field - 1, field == kFieldCount ? kFieldCount : field + 1);
}

int RunField(int field) {
  switch (Field(field).kind) {
    case FieldKind::kPortOption:
      return PortOptionField(field);
    case FieldKind::kNumber:
      return NumberField(field);
    case FieldKind::kToggle:
      break;
  }
  return ToggleField(field);
}

}  // namespace

void CycleBaud() { CycleField(1); }
void CycleDataBits() { CycleField(2); }
void CycleStopBits() { CycleField(3); }
void CycleParity() { CycleField(4); }

void InterfaceSettingsScreen() {
  DrawSettingsScreen();
  ShowCursor();
  settingsField = 1;
  interfaceSelected = true;
  int field = settingsField;
  while (field != kLeave) {
    settingsField = static_cast<int16_t>(field);
    field = RunField(field);
  }
}
