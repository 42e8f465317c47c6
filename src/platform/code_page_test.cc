/*
 * Checks decoding of DOS code pages against known UTF-8 results, including box-drawing and
 * Cyrillic bytes. It also checks that unknown code pages and cut-short multibyte input fail
 * without touching the output.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePageTest, DecodesDosCodePages) {
  struct Case {
    const char* codePage;
    const char* bytes;
    const char* utf8;
  };
  const Case cases[] = {
      {"CP437", "M\x9aLLER.TXT", "M\xc3\x9cLLER.TXT"},  // MÜLLER
      {"CP437",
       "CAF\x90 NI\xa5O STRA\xe1"
       "E",
       "CAF\xc3\x89 NI\xc3\x91O STRA\xc3\x9f"
       "E"},
      {"CP437", "\xc9\xcd\xbb", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"},  // ╔═╗
      {"CP866", "\x8f\xe0\xa8\xa2\xa5\xe2", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
      {"CP437", "PLAIN.TXT", "PLAIN.TXT"},
  };
  for (const Case& c : cases) {
    std::string utf8;
    // ASSERT stops the test at the first row the host cannot decode, before its comparison.
    ASSERT_TRUE(DecodeCodePage(c.codePage, c.bytes, &utf8)) << c.bytes;
    EXPECT_EQ(c.utf8, utf8);
  }
}

TEST(CodePageTest, UnknownCodePagesAndBadBytesFail) {
  EXPECT_TRUE(IsKnownCodePage("CP437"));
  EXPECT_TRUE(IsKnownCodePage("CP866"));
  EXPECT_FALSE(IsKnownCodePage("KLINGON"));
  EXPECT_FALSE(IsKnownCodePage(""));
  // Both failing calls share this string, so the final check shows that neither of them wrote to
  // it.
  std::string utf8 = "kept";
  EXPECT_FALSE(DecodeCodePage("KLINGON", "A", &utf8));
  // A lead byte of Shift JIS without its second byte.
  EXPECT_FALSE(DecodeCodePage("SHIFT_JIS", "\x82", &utf8));
  EXPECT_EQ("kept", utf8);
}

}  // namespace
