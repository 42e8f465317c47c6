/*
 * Gives the local calendar time for a count of seconds, and the present time, which tests can pin
 * to a fixed value.
 */
#include <ctime>

#include "platform/clock.h"

namespace {

LocalTime& FixedClock() {
  static LocalTime fixed;
  return fixed;
}

}  // namespace

LocalTime LocalTimeOf(int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  struct tm local {};
  localtime_r(&when, &local);
  // struct tm counts years from 1900 and months from 0.
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

LocalTime Now() {
  if (FixedClock().year != 0) return FixedClock();
  return LocalTimeOf(static_cast<int64_t>(time(nullptr)));
}

void SetClockForTests(const LocalTime& fixed) { FixedClock() = fixed; }
