#include "shell/settings_screen.h"

#include "platform/core/text_screen.h"
#include "settings/interface_settings.h"
#include "shell/settings_fields.h"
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
constexpr int kUnitAddressField = 6;
constexpr int kLeave = 0;  // the field loop's "return from the screen"

constexpr const char* kToggleHelp = "<F1>  Toggle Option    <ESC>  Main Menu";
constexpr const char* kNumberHelp = "<HOME>  Clr Field    <ESC>  Main Menu";

const SettingsField& Field(int field) { return SettingsFieldAt(field); }

void WriteValue(const SettingsField& f) {
  platform::WriteAt(kValueColumn, f.row, FieldValueText(f).View());
}

// F1 on a port option: the value stepped and written again over its blanks.
void CycleField(int field) {
  const SettingsField& f = Field(field);
  StepFieldValue(f);
  for (int i = 0; i < f.blanks; ++i) platform::WriteAt(kValueColumn + i, f.row, " ");
  WriteValue(f);
}

}  // namespace

void CycleBaud() { CycleField(1); }
void CycleDataBits() { CycleField(2); }
void CycleStopBits() { CycleField(3); }
void CycleParity() { CycleField(4); }

namespace {

void DrawSettingsScreen() {
  UseNormalColours();
  ClearWorkRows();
  UseHeadingColours();
  platform::WriteAt(25, 6, "CURRENT INTERFACE SETTINGS");
  UseNormalColours();
  for (int field = 1; field <= kSettingsFieldCount; ++field) {
    const SettingsField& f = Field(field);
    if (f.kind == FieldKind::kNumber) *f.text = RebuildNumberText(f.get(), f.width);
  }
  for (int field = 1; field <= kSettingsFieldCount; ++field) {
    const SettingsField& f = Field(field);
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

// F1 on the comm port: 1 and 2 in turn, written in its one column.
void CycleCommPort() { CycleField(5); }

// The F1 steps of fields 1 to 5.
constexpr void (*kPortOptionSteps[])() = {CycleBaud, CycleDataBits, CycleStopBits, CycleParity,
                                          CycleCommPort};

// Fields 1 to 5: the port options, stepped with F1.
int PortOptionField(int field) {
  WriteHelp(kToggleHelp);
  ShowCursor();
  CursorToField(field);
  WaitKey();
  if (KeyFlags.f1Pressed) {
    kPortOptionSteps[field - 1]();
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
    StepFieldValue(f);
    return field;
  }
  // Down on the last field stays there, without a beep.
  return Move(field, field - 1, field == kSettingsFieldCount ? kSettingsFieldCount : field + 1);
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
