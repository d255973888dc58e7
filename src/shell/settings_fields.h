// The thirteen fields of the settings screen as one table: each field's label, row, kind
// (which of the screen's three handlers runs it), width, and the option table or number it
// shows and steps.
#pragma once

#include <cstdint>

#include "settings/short_string.h"

constexpr int kSettingsFieldCount = 13;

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
  const char* label;  // at column 25
  uint8_t row;
  FieldKind kind;
  uint8_t width;  // columns of the value; the digits of a typed number
  Shown shown;
  // The setting as a number: an option's index, the value itself, 1 or 0 for a switch.
  int32_t (*get)() = nullptr;
  void (*set)(int32_t) = nullptr;
  const uint16_t* numbers = nullptr;   // kOptionNumber: the option table, indexed from 1
  const char* const* names = nullptr;  // kOptionName: the option table, indexed from 1
  int32_t count = 0;                   // F1 steps the value 1 .. count, then 1; 0: a switch
  uint8_t blanks = 0;                  // written before the value as F1 repaints a port option
  ShortString* text = nullptr;         // kText: what is shown
};

// Field 1 to 13, in the order of the screen.
const SettingsField& SettingsFieldAt(int field);
// The value as the screen shows it at column 43 of the field's row.
ShortString FieldValueText(const SettingsField& f);
// F1: a stepped value goes one up, from its count back to 1; a switch turns over.
void StepFieldValue(const SettingsField& f);
