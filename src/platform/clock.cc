/*
 * Packs a local time into a DOS stamp, clamping years outside the range it can hold.
 */
#include "platform/clock.h"

uint32_t DosStamp(const LocalTime& t) {
  // Month 1 at bit 21 and day 1 at bit 16, with a year field of 0, stand for 1980-01-01 00:00:00.
  if (t.year < 1980) return (1u << 21) | (1u << 16);
  if (t.year > 2107)
    return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  const uint32_t date = (static_cast<uint32_t>(t.year - 1980) << 9) |
                        (static_cast<uint32_t>(t.month) << 5) | static_cast<uint32_t>(t.day);
  const uint32_t time = (static_cast<uint32_t>(t.hour) << 11) |
                        (static_cast<uint32_t>(t.minute) << 5) |
                        static_cast<uint32_t>(t.second / 2);
  return (date << 16) | time;
}
