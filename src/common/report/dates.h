#pragma once

#include <cstdint>
#include <string>

/// Days since 1 January 1600 (day 0); -1 for an invalid date. Years below 100
/// mean 19xx.
int32_t DayNumber(int day, int month, int year);
bool ValidDate(int day, int month, int year);
void DayNumberToDate(int32_t dayNumber, int* day, int* month, int* year);
/// Day number of today's local date.
int32_t Today();

/// The log's date and time pictures and separators.
struct LogPictures {
  std::string datePicture = "mm/dd/yy";
  std::string longTimePicture = "hh:mm:ss";
  std::string shortTimePicture = "hh:mm";
  int dateOrder = 0;  ///< 0 month-day-year, 1 day-month-year, 2 year-month-day
  char commaChar = ',';
  char dateSeparator = '/';
  char timeSeparator = ':';
};

/// Pictures from the host's country information.
LogPictures ChooseLogPictures();

/// Fills a date picture (m, d, y) or a time picture (h, m, s).
std::string FillDatePicture(const std::string& picture, int day, int month, int year,
                            char separator);
std::string FillTimePicture(const std::string& picture, int hour, int minute, int second,
                            char separator);

std::string DateText(const LogPictures& pictures);
std::string TimeText(const LogPictures& pictures, const std::string& picture);
/// Today's date with the English month name, in `dateOrder`.
std::string LongDateText(const LogPictures& pictures);
