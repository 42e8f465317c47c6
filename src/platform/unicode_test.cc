/*
 * Feeds Utf8SequenceAt single sequences, both good and malformed, and checks the length and
 * character it reports for each.
 */
#include "platform/unicode.h"

#include <gtest/gtest.h>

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
      // Every accepted sequence must also encode back to exactly its own bytes.
      EXPECT_EQ(c.bytes, EncodeUtf8(ch));
    }
  }
}

}  // namespace
