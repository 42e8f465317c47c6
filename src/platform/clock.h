#pragma once

/// Local date and time of day.
struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

/// The present local date and time (or the fixed time set for tests).
LocalTime Now();

/// Fixes the value Now() returns; a year of 0 returns to the real clock.
void SetClockForTests(const LocalTime& fixed);
