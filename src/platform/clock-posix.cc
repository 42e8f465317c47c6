#include <ctime>

#include "platform/clock.h"

namespace {

LocalTime& FixedClock() {
  static LocalTime fixed;
  return fixed;
}

}  // namespace

LocalTime Now() {
  if (FixedClock().year != 0) return FixedClock();
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

void SetClockForTests(const LocalTime& fixed) { FixedClock() = fixed; }
