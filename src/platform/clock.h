#pragma once

#include <cstdint>

/// Local date and time of day.
struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

/// The local date and time of `seconds` since 1970 UTC.
LocalTime LocalTimeOf(int64_t seconds);

/// The present local date and time (or the fixed time set for tests).
LocalTime Now();

/// Fixes the value Now() returns; a year of 0 returns to the real clock.
void SetClockForTests(const LocalTime& fixed);

/// The DOS packed date and time (date in the high word, 2-second steps),
/// clamped to 1980-01-01 .. 2107-12-31 23:59:58.
uint32_t DosStamp(const LocalTime& t);
