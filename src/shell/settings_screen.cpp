#include "shell/settings_screen.h"

#include <cstdio>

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

constexpr int kValueColumn = 43;
constexpr int kFieldCount = 13;
constexpr int kLeave = 0;  // the field loop's "return from the screen"

constexpr const char* kLabels[kFieldCount] = {
    "Baud Rate        :", "Data Bits        :", "Stop Bits        :", "Parity           :",
    "Comm Port        :", "Unit Address     :", "485/422 Protocol :", "Polling Delay(mS):",
    "Poll Timeout (mS):", "Machine Speed    :", "Color Screen     :", "Poll Range       :",
    "Display all Polls:",
};
constexpr const char* kToggleHelp = "<F1>  Toggle Option    <ESC>  Main Menu";
constexpr const char* kNumberHelp = "<HOME>  Clr Field    <ESC>  Main Menu";

int RowOf(int field) { return field + 7; }

void WriteNumber(int column, int row, int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  platform::WriteAt(column, row, text);
}

const char* YesNo(bool value) { return value ? "Yes" : "No "; }

// The value of a field as the screen shows it, written after its label.
void WriteValue(int field) {
  const TInterfaceSettings& s = InterfaceSettings;
  int row = RowOf(field);
  char text[16];
  switch (field) {
    case 1:
      std::snprintf(text, sizeof text, "%4d", BaudRates[s.baudIndex]);
      platform::WriteAt(kValueColumn, row, text);
      break;
    case 2:
      WriteNumber(kValueColumn, row, DataBitsValues[s.dataBitsIndex]);
      break;
    case 3:
      WriteNumber(kValueColumn, row, StopBitsValues[s.stopBitsIndex]);
      break;
    case 4:
      platform::WriteAt(kValueColumn, row, ParityNames[s.parityIndex]);
      break;
    case 5:
      WriteNumber(kValueColumn, row, s.commPort);
      break;
    case 6:
      platform::WriteAt(kValueColumn, row, unitAddressText.View());
      break;
    case 7:
      platform::WriteAt(kValueColumn, row, s.protocol.View());
      break;
    case 8:
      platform::WriteAt(kValueColumn, row, pollingDelayText.View());
      break;
    case 9:
      platform::WriteAt(kValueColumn, row, pollTimeoutText.View());
      break;
    case 10:
      WriteNumber(kValueColumn, row, s.machineSpeed);
      break;
    case 11:
      platform::WriteAt(kValueColumn, row, YesNo(s.colourScreen));
      break;
    case 12:
      platform::WriteAt(kValueColumn, row, PollRangeNames[s.pollRange]);
      break;
    default:
      platform::WriteAt(kValueColumn, row, YesNo(s.displayAllPolls));
      break;
  }
}

void DrawSettingsScreen() {
  UseNormalColours();
  ClearWorkRows();
  UseHeadingColours();
  platform::WriteAt(25, 6, "CURRENT INTERFACE SETTINGS");
  UseNormalColours();
  unitAddressText = RebuildNumberText(InterfaceSettings.unitAddress, 3);
  pollingDelayText = RebuildNumberText(InterfaceSettings.pollingDelay, 4);
  pollTimeoutText = RebuildNumberText(InterfaceSettings.pollTimeout, 4);
  for (int field = 1; field <= kFieldCount; ++field) {
    platform::WriteAt(25, RowOf(field), kLabels[field - 1]);
    WriteValue(field);
  }
}

void WriteHelp(const char* help) {
  ClearRow(25);
  platform::WriteAt(20, 25, help);
}

void CursorToField(int field) { platform::GotoXY(kValueColumn, RowOf(field)); }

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
    switch (field) {
      case 1:
        CycleBaud();
        break;
      case 2:
        CycleDataBits();
        break;
      case 3:
        CycleStopBits();
        break;
      case 4:
        CycleParity();
        break;
      default:
        if (++InterfaceSettings.commPort == 3) InterfaceSettings.commPort = 1;
        WriteNumber(kValueColumn, RowOf(5), InterfaceSettings.commPort);
        break;
    }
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
  WriteHelp(kNumberHelp);
  TInterfaceSettings& s = InterfaceSettings;
  if (field == 6) {
    EditNumber(kValueColumn, RowOf(6), 3, s.unitAddress);
    unitAddressText = RebuildNumberText(s.unitAddress, 3);
    currentAddress = static_cast<uint8_t>(s.unitAddress % 256);
  } else if (field == 8) {
    EditNumber(kValueColumn, RowOf(8), 4, s.pollingDelay);
    pollingDelayText = RebuildNumberText(s.pollingDelay, 4);
  } else {
    EditNumber(kValueColumn, RowOf(9), 4, s.pollTimeout);
    pollTimeoutText = RebuildNumberText(s.pollTimeout, 4);
  }
  return Move(field, field - 1, field + 1);
}

// Fields 7 and 10 to 13: switches and stepped values, repainted each time the handler runs.
int ToggleField(int field) {
  WriteHelp(kToggleHelp);
  TInterfaceSettings& s = InterfaceSettings;
  WriteValue(field);
  CursorToField(field);
  ShowCursor();
  WaitKey();
  if (KeyFlags.f1Pressed) {
    switch (field) {
      case 7:
        s.protocol.Assign(s.protocol == "No " ? "Yes" : "No ");
        WriteValue(7);
        break;
      case 10:
        if (++s.machineSpeed == 10) s.machineSpeed = 1;
        break;
      case 11:
        s.colourScreen = !s.colourScreen;
        break;
      case 12:
        if (++s.pollRange == 11) s.pollRange = 1;
        break;
      default:
        s.displayAllPolls = !s.displayAllPolls;
        break;
    }
    return field;
  }
  // Down on the last field stays there, without a beep.
  return Move(field, field - 1, field == kFieldCount ? kFieldCount : field + 1);
}

int RunField(int field) {
  if (field <= 5) return PortOptionField(field);
  if (field == 6 || field == 8 || field == 9) return NumberField(field);
  return ToggleField(field);
}

}  // namespace

void CycleBaud() {
  if (++InterfaceSettings.baudIndex > kBaudRateCount) InterfaceSettings.baudIndex = 1;
  platform::WriteAt(kValueColumn, RowOf(1), "     ");
  WriteNumber(kValueColumn, RowOf(1), BaudRates[InterfaceSettings.baudIndex]);
}

void CycleDataBits() {
  if (++InterfaceSettings.dataBitsIndex > kDataBitsCount) InterfaceSettings.dataBitsIndex = 1;
  platform::WriteAt(kValueColumn, RowOf(2), " ");
  WriteNumber(kValueColumn, RowOf(2), DataBitsValues[InterfaceSettings.dataBitsIndex]);
}

void CycleStopBits() {
  if (++InterfaceSettings.stopBitsIndex > kStopBitsCount) InterfaceSettings.stopBitsIndex = 1;
  platform::WriteAt(kValueColumn, RowOf(3), " ");
  WriteNumber(kValueColumn, RowOf(3), StopBitsValues[InterfaceSettings.stopBitsIndex]);
}

void CycleParity() {
  if (++InterfaceSettings.parityIndex > kParityCount) InterfaceSettings.parityIndex = 1;
  platform::WriteAt(kValueColumn, RowOf(4), ParityNames[InterfaceSettings.parityIndex]);
}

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
