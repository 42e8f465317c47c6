#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(Utf8SequenceAt, WellFormedSequencesOnly) {
  const struct {
    std::string bytes;
    size_t length;
    char32_t ch;
  } cases[] = {
      {"A", 1, U'A'},
      {"\xC3\x9C", 2, U'\u00DC'},
      {"\xE2\x95\x94", 3, U'\u2554'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"\x9A", 0, 0},              // a CP437 byte
      {"\xC3", 0, 0},              // cut short
      {"\xC0\xAF", 0, 0},          // overlong "/"
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xE9\x80"
       "c",
       0, 0},  // a continuation missing
  };
  for (const auto& c : cases) {
    char32_t ch = 0;
    EXPECT_EQ(c.length, Utf8SequenceAt(c.bytes, 0, &ch)) << c.bytes;
    if (c.length != 0) {
      EXPECT_EQ(c.ch, ch) << c.bytes;
      EXPECT_EQ(c.bytes, EncodeUtf8(ch));
    }
  }
}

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
