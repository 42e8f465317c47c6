#pragma once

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
