// Local wall time in microseconds turned into the calendar date and time of day, by arithmetic
// on the proleptic Gregorian calendar (no time zone data: the host has added its offset).
#pragma once

#include <cstdint>
#include <string>

#include "capture/frame.h"

namespace capture {

struct CivilTime {
  int64_t year;
  int month;   // 1-12
  int day;     // 1-31
  int hour;    // 0-23
  int minute;  // 0-59
  int second;  // 0-59
  int micros;  // 0-999999
};

// Microseconds since 1970-01-01T00:00:00, negative before.
CivilTime CivilFromMicros(Micros time);

// "2026-12-24T10:15:02.123456" appended to `out`.
void AppendTimestamp(std::string& out, Micros time);
// A UTC offset east of UTC in seconds: "+01:00", "-05:30".
void AppendUtcOffset(std::string& out, int32_t utcOffsetSeconds);
// RFC 3339 with milliseconds and the offset: "2026-12-24T10:15:02.123+01:00".
void AppendRfc3339(std::string& out, Micros localTime, int32_t utcOffsetSeconds);

}  // namespace capture
