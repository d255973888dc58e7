/*
 * Turns local microseconds into calendar fields, and those into text. CivilFromMicros splits off
 * whole days, DateFromDays makes them a date, and both timestamp writers start from the result.
 * Nothing is kept between calls; text is appended to the caller's string.
 */
#include "capture/civil_time.h"

#include <cstdio>

namespace capture {

namespace {

constexpr int64_t kMicrosPerDay = 86400LL * 1000000;

// Rounds down below zero too: -1 microsecond lies in day -1, which leaves 86399999999 as a
// non-negative time of day.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 to year, month and day. The year is counted from March, so that the
// leap day is the last day of a 400-year era's year: era, day of era, year of era, day of year.
void DateFromDays(int64_t days, CivilTime& t) {
  const int64_t z = days + 719468;  // days from 0000-03-01
  const int64_t era = FloorDiv(z, 146097);
  const int64_t dayOfEra = z - era * 146097;  // 0-146096
  // Takes out the leap days so that each year counts 365: the era's last day, 146096, gives 145999
  // / 365 = 399, but 400 without the last term.
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Five months from March have 153 days: day 31 gives (155 + 2) / 153 = 1, April, and then day 31
  // - 31 + 1 = 1.
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;  // 0 = March
  t.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  t.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  t.year = yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0);
}

}  // namespace

CivilTime CivilFromMicros(Micros time) {
  CivilTime t{};
  const int64_t days = FloorDiv(time, kMicrosPerDay);
  DateFromDays(days, t);
  int64_t rest = time - days * kMicrosPerDay;
  t.micros = static_cast<int>(rest % 1000000);
  rest /= 1000000;
  t.second = static_cast<int>(rest % 60);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.hour = static_cast<int>(rest / 3600);
  return t;
}

void AppendTimestamp(std::string& out, Micros time) {
  const CivilTime t = CivilFromMicros(time);
  char text[48];
  // The digit writer below has room for four digits and no sign.
  if (t.year < 0 || t.year > 9999) {
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%06d",
                  static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second,
                  t.micros);
    out += text;
    return;
  }
  // Every line of the capture starts with one: written digit by digit, not through printf.
  char* at = text;
  const auto digits = [&at](int64_t value, int width, char after) {
    for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
    at += width;
    if (after != '\0') *at++ = after;
  };
  digits(t.year, 4, '-');
  digits(t.month, 2, '-');
  digits(t.day, 2, 'T');
  digits(t.hour, 2, ':');
  digits(t.minute, 2, ':');
  digits(t.second, 2, '.');
  digits(t.micros, 6, '\0');
  out.append(text, static_cast<size_t>(at - text));
}

void AppendUtcOffset(std::string& out, int32_t utcOffsetSeconds) {
  // The sign is written apart: -19800 gives 330 minutes, so "-05:30". Seconds short of a minute
  // are dropped.
  const int32_t minutes = (utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds) / 60;
  char offset[16];
  std::snprintf(offset, sizeof offset, "%c%02d:%02d", utcOffsetSeconds < 0 ? '-' : '+',
                static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
  out += offset;
}

void AppendRfc3339(std::string& out, Micros localTime, int32_t utcOffsetSeconds) {
  const CivilTime t = CivilFromMicros(localTime);
  char text[48];
  // Milliseconds are cut, not rounded, so 999999 gives 999 and never carries into the second.
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%03d",
                static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second,
                t.micros / 1000);
  out += text;
  AppendUtcOffset(out, utcOffsetSeconds);
}

}  // namespace capture
