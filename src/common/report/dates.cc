/*
 * Converts dates to and from day numbers counted from 1 January 1600 over the years 1600 to 3999,
 * and fills the log's date and time pictures. A picture's letter runs (m, d, y or h, m, s) are
 * overwritten with digits, and then its '/' or ':' becomes the country's separator.
 * ChooseLogPictures takes pictures and separators from the host's country information, and
 * DateText, TimeText and LongDateText fill them from the current local time.
 */
#include "common/report/dates.h"

#include <array>
#include <cctype>

#include "platform/clock.h"
#include "platform/country.h"

namespace {

constexpr int kFirstYear = 1600;
constexpr int kLastYear = 3999;

constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int MonthLength(int month, int year) {
  static constexpr std::array<int, 12> kLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12; only February of a leap year differs from the table.
  return month == 2 && IsLeapYear(year) ? 29 : kLengths[month - 1];
}

// Years 0 to 99 mean 1900 to 1999, so 3 becomes 1903; any other year is kept as given.
int FullYear(int year) { return year >= 0 && year < 100 ? year + 1900 : year; }

/// Leap years from 1 AD up to and including `year`.
int32_t LeapYearsThrough(int year) { return year / 4 - year / 100 + year / 400; }

int32_t FirstDayOfYear(int year) {
  // Day number of 1 January: 365 per year since 1600, plus the leap days of 1600 to year-1. For
  // 2000: 146000 + 484 - 387 = 146097.
  return 365 * (year - kFirstYear) + LeapYearsThrough(year - 1) - LeapYearsThrough(kFirstYear - 1);
}

bool SameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

/// Writes `value` into the first run of `letter` (lower case looked for
/// first, then upper case).
void FillField(std::string& text, char letter, int value) {
  size_t start = text.find(letter);
  if (start == std::string::npos) start = text.find(static_cast<char>(std::toupper(letter)));
  if (start == std::string::npos) return;
  size_t end = start + 1;
  while (end < text.size() && SameLetter(text[end], letter)) ++end;
  std::string digits = std::to_string(value < 0 ? -value : value);
  size_t pos = end;
  size_t used = 0;
  // Fills from the right, so the last digits land in the run and extra leading digits are dropped
  // ('[d]' with 17 gives '[7]'). A position left over becomes '0' under a lower-case letter or a
  // blank under an upper-case one, so 'MM' with 3 gives ' 3'.
  while (pos > start) {
    --pos;
    if (used < digits.size()) {
      text[pos] = digits[digits.size() - 1 - used];
      ++used;
    } else {
      text[pos] = std::islower(static_cast<unsigned char>(text[pos])) ? '0' : ' ';
    }
  }
}

void ReplaceAll(std::string& text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
}

std::string TwoDigits(int value) {
  return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

bool ValidDate(int day, int month, int year) {
  year = FullYear(year);
  if (month < 1 || month > 12 || year < kFirstYear || year > kLastYear) return false;
  return day >= 1 && day <= MonthLength(month, year);
}

int32_t DayNumber(int day, int month, int year) {
  if (!ValidDate(day, month, year)) return -1;
  year = FullYear(year);
  int32_t number = FirstDayOfYear(year);
  for (int m = 1; m < month; ++m) number += MonthLength(m, year);
  return number + day - 1;
}

void DayNumberToDate(int32_t dayNumber, int* day, int* month, int* year) {
  *day = *month = *year = 0;
  // A number below 0 or past 31 December 3999 leaves all three outputs at zero.
  if (dayNumber < 0 || dayNumber > DayNumber(31, 12, kLastYear)) return;
  // Estimates the year from 146097 days per 400 years, then the loops move it until y's 1 January
  // is on or before the number and y+1's is after it. For 146156: y = 2000, rest 59, January takes
  // 31, leaving 29 February.
  int y = kFirstYear + static_cast<int>(int64_t{dayNumber} * 400 / 146097);
  while (y > kFirstYear && FirstDayOfYear(y) > dayNumber) --y;
  while (y < kLastYear && FirstDayOfYear(y + 1) <= dayNumber) ++y;
  int32_t rest = dayNumber - FirstDayOfYear(y);
  int m = 1;
  while (rest >= MonthLength(m, y)) rest -= MonthLength(m++, y);
  *day = static_cast<int>(rest) + 1;
  *month = m;
  *year = y;
}

int32_t Today() {
  LocalTime now = Now();
  return DayNumber(now.day, now.month, now.year);
}

LogPictures ChooseLogPictures() {
  LogPictures pictures;
  CountryInfo country = HostCountryInfo();
  if (!country.available) return pictures;
  static constexpr std::array<const char*, 3> kDatePictures = {"mm/dd/yy", "dd/mm/yy", "yy/mm/dd"};
  // Only country formats 1 and 2 are kept; any other value falls back to month-day-year, and the
  // order also indexes kDatePictures.
  pictures.dateOrder = country.dateFormat == 1 || country.dateFormat == 2 ? country.dateFormat : 0;
  pictures.datePicture = kDatePictures[pictures.dateOrder];
  pictures.longTimePicture = "hh:mm:ss";
  pictures.shortTimePicture = "hh:mm";
  pictures.commaChar = country.thousandsSeparator;
  pictures.dateSeparator = country.dateSeparator;
  pictures.timeSeparator = country.timeSeparator;
  return pictures;
}

std::string FillDatePicture(const std::string& picture, int day, int month, int year,
                            char separator) {
  std::string text = picture;
  FillField(text, 'm', month);
  FillField(text, 'd', day);
  FillField(text, 'y', year);
  // The separator goes in after the fields are filled, and every '/' in the picture is replaced,
  // not only those between fields.
  ReplaceAll(text, '/', separator);
  return text;
}

std::string FillTimePicture(const std::string& picture, int hour, int minute, int second,
                            char separator) {
  std::string text = picture;
  FillField(text, 'h', hour);
  FillField(text, 'm', minute);
  FillField(text, 's', second);
  ReplaceAll(text, ':', separator);
  return text;
}

std::string DateText(const LogPictures& pictures) {
  LocalTime now = Now();
  return FillDatePicture(pictures.datePicture, now.day, now.month, now.year,
                         pictures.dateSeparator);
}

std::string TimeText(const LogPictures& pictures, const std::string& picture) {
  LocalTime now = Now();
  return FillTimePicture(picture, now.hour, now.minute, now.second, pictures.timeSeparator);
}

std::string LongDateText(const LogPictures& pictures) {
  LocalTime now = Now();
  std::string day = TwoDigits(now.day);
  std::string month = now.month >= 1 && now.month <= 12 ? kMonthNames[now.month - 1] : "";
  std::string year = std::to_string(now.year);
  switch (pictures.dateOrder) {
    case 1:
      return day + " " + month + " " + year;
    case 2:
      return year + " " + month + " " + day;
    default:
      // Only month-day-year order puts commaChar after the day, as in "December 31, 2003".
      return month + " " + day + pictures.commaChar + " " + year;
  }
}
