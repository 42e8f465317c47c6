#include "ui/character_columns.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "platform/unicode.h"

namespace {

// Widths come from the Unicode data itself, so the C locale (cron, CI)
// lays names out as a UTF-8 terminal shows them.
TEST(CharacterColumns, TheSameInAnyLocale) {
  const char* before = std::setlocale(LC_ALL, nullptr);
  const std::string saved = before ? before : "C";
  std::setlocale(LC_ALL, "C");
  const struct {
    char32_t ch;
    int columns;
    bool control;
  } cases[] = {
      {U'a', 1, false},          {U'\t', 1, true},      {U'\x7F', 1, true},
      {U'\x85', 1, true},        {U'\u00E9', 1, false}, {U'\u0301', 0, false},
      {U'\u200B', 0, false},     {U'\u65E5', 2, false}, {U'\uFF21', 2, false},
      {U'\U0001F600', 2, false}, {U'\uE000', 1, false}, {U'\U000E0FFF', 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.columns, CharacterColumns(c.ch)) << static_cast<uint32_t>(c.ch);
    EXPECT_EQ(c.control, IsControlCharacter(c.ch)) << static_cast<uint32_t>(c.ch);
  }
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
