/*
 * Reads the date, time and thousands-separator formats of the environment's locale and turns them
 * into country settings. The plain C locale keeps the defaults.
 */
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string>

#include "platform/country.h"

namespace {

// The locale name LC_TIME takes from the environment.
std::string TimeLocaleName() {
  // LC_ALL takes precedence over LC_TIME, which takes precedence over LANG.
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "C";
}

bool IsPlainLocale(const std::string& name) {
  return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

}  // namespace

CountryInfo HostCountryInfo() {
  CountryInfo info;
  if (IsPlainLocale(TimeLocaleName())) return info;
  locale_t locale = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return info;

  std::string date = nl_langinfo_l(D_FMT, locale);
  std::string time = nl_langinfo_l(T_FMT, locale);
  std::string thousands = nl_langinfo_l(THOUSEP, locale);
  // The format strings were copied out before this point, since the strings nl_langinfo_l returns
  // belong to the locale being freed.
  freelocale(locale);
  return CountryInfoFromFormats(date, time, thousands);
}
