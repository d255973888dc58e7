#include "toolkit/edit_number.h"

#include <cstdio>

#include "platform/core/text_screen.h"
#include "toolkit/keys.h"
#include "toolkit/screen_primitives.h"

namespace {

constexpr int kMaxWidth = 9;

struct NumberField {
  char digits[kMaxWidth];
  int width;
  int count;  // digits the operator has in the field, counted from the right
};

int32_t LargestFor(int width) {
  int32_t largest = 1;
  for (int i = 0; i < width; ++i) largest *= 10;
  return largest - 1;
}

// The number right-aligned and zero-filled. A value outside the field (below 0 or wider than
// the field) is clamped to the field's range first, so the field always holds width digits.
NumberField StartField(int32_t value, int width) {
  NumberField field{};
  field.width = width;
  if (value < 0) value = 0;
  if (value > LargestFor(width)) value = LargestFor(width);
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, static_cast<int>(value));
  field.count = 0;
  for (int i = 0; i < width; ++i) {
    field.digits[i] = text[i];
    if (field.count == 0 && text[i] != '0') field.count = width - i;
  }
  return field;
}

int32_t FieldValue(const NumberField& field) {
  int32_t value = 0;
  for (int i = 0; i < field.width; ++i) value = value * 10 + (field.digits[i] - '0');
  return value;
}

void ShowField(const NumberField& field, int column, int row) {
  platform::GotoXY(column, row);
  platform::WriteText(std::string_view(field.digits, static_cast<size_t>(field.width)));
  platform::GotoXY(column + field.width - 1, row);
}

bool EndsEdit() {
  return KeyFlags.escPressed || KeyFlags.upPressed || KeyFlags.downPressed ||
         KeyFlags.enterPressed || KeyFlags.f1Pressed || KeyFlags.f2Pressed;
}

// Applies one key to the field; false when the key was refused.
bool ApplyKey(NumberField& field, const NumberField& saved) {
  if (KeyFlags.backspacePressed) {
    if (field.count == 0) return false;
    for (int i = field.width - 1; i > 0; --i) field.digits[i] = field.digits[i - 1];
    field.digits[0] = '0';
    --field.count;
    return true;
  }
  if (KeyFlags.homePressed) {
    for (int i = 0; i < field.width; ++i) field.digits[i] = '0';
    field.count = 0;
    return true;
  }
  if (KeyFlags.pgUpPressed) {
    field = saved;
    return true;
  }
  if (KeyFlags.charTyped && KeyCode >= '0' && KeyCode <= '9') {
    if (field.count == field.width) return false;
    for (int i = 0; i < field.width - 1; ++i) field.digits[i] = field.digits[i + 1];
    field.digits[field.width - 1] = static_cast<char>(KeyCode);
    ++field.count;
    return true;
  }
  return false;
}

}  // namespace

void EditNumber(int column, int row, int width, int32_t& value) {
  if (width < 1) width = 1;
  if (width > kMaxWidth) width = kMaxWidth;
  NumberField field = StartField(value, width);
  const NumberField saved = field;
  ShowField(field, column, row);
  ShowCursor();
  for (;;) {
    WaitKey();
    if (EndsEdit()) break;
    if (ApplyKey(field, saved))
      ShowField(field, column, row);
    else
      Beep();
  }
  HideCursor();
  value = FieldValue(field);
}
