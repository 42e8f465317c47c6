#include "platform/country.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

struct Composite {
  char letter;
  const char* expansion;
};

constexpr Composite kComposites[] = {
    {'D', "%m/%d/%y"}, {'F', "%Y-%m-%d"}, {'T', "%H:%M:%S"}, {'R', "%H:%M"}};

// Expands the composite conversions so that only %d, %m, %y and friends remain.
std::string ExpandComposites(std::string_view format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    const Composite* found = nullptr;
    if (format[i] == '%' && i + 1 < format.size()) {
      for (const Composite& c : kComposites) {
        if (c.letter == format[i + 1]) found = &c;
      }
    }
    if (found) {
      out += found->expansion;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

bool IsFlag(char c) { return c == '-' || c == '_' || c == '0' || c == 'E' || c == 'O'; }

// Position just past the conversion that starts at `percent`.
size_t ConversionEnd(const std::string& format, size_t percent) {
  size_t i = percent + 1;
  while (i < format.size() && IsFlag(format[i])) ++i;
  return i + 1;
}

// Position of the first conversion of any of `letters`, or npos.
size_t FindConversion(const std::string& format, std::string_view letters) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    size_t end = ConversionEnd(format, i);
    if (end <= format.size() && letters.find(format[end - 1]) != std::string_view::npos) return i;
    i = end - 1;
  }
  return std::string::npos;
}

// The character that follows the conversion at `percent`, when it is plain ASCII.
char SeparatorAfter(const std::string& format, size_t percent, char fallback) {
  if (percent == std::string::npos) return fallback;
  size_t i = ConversionEnd(format, percent);
  if (i < format.size() && format[i] != '%' && static_cast<unsigned char>(format[i]) < 0x80) {
    return format[i];
  }
  return fallback;
}

}  // namespace

CountryInfo CountryInfoFromFormats(std::string_view dateFormat, std::string_view timeFormat,
                                   std::string_view thousands) {
  CountryInfo info;
  std::string date = ExpandComposites(dateFormat);
  std::string time = ExpandComposites(timeFormat);
  size_t day = FindConversion(date, "de");
  size_t month = FindConversion(date, "mbB");
  size_t year = FindConversion(date, "yYCG");
  if (day == std::string::npos || month == std::string::npos || year == std::string::npos) {
    return info;
  }
  info.available = true;
  if (year < month && year < day) {
    info.dateFormat = 2;
  } else if (day < month) {
    info.dateFormat = 1;
  } else {
    info.dateFormat = 0;
  }
  info.dateSeparator = SeparatorAfter(date, std::min({day, month, year}), '/');
  info.timeSeparator = SeparatorAfter(time, FindConversion(time, "HIk"), ':');
  // A separator of several bytes (a narrow no-break space) is shown as a blank.
  if (thousands.empty()) {
    info.thousandsSeparator = ',';
  } else if (static_cast<unsigned char>(thousands[0]) >= 0x80) {
    info.thousandsSeparator = ' ';
  } else {
    info.thousandsSeparator = thousands[0];
  }
  return info;
}
