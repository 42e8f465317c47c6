#pragma once

#include <string_view>

/// Country information as DOS function 38h gave it, read from the host locale.
struct CountryInfo {
  bool available = false;  ///< false: use the values "without country information"
  int dateFormat = 0;      ///< 0 month-day-year, 1 day-month-year, 2 year-month-day
  char thousandsSeparator = ',';
  char dateSeparator = '/';
  char timeSeparator = ':';
};

/// From LC_TIME (date order and separator) and LC_NUMERIC (thousands separator).
CountryInfo HostCountryInfo();

/// Country information from a locale's date format (D_FMT), time format
/// (T_FMT) and thousands separator; not available when the date format lacks
/// a day, month or year.
CountryInfo CountryInfoFromFormats(std::string_view dateFormat, std::string_view timeFormat,
                                   std::string_view thousands);
