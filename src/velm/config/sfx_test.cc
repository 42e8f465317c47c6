/*
 * Tests the SFX configuration words and signature lookup. ParseSfxLine turns an SFX= value into an
 * extension, offset and signature, or into an error line. ParseNonSfxLine and ParseNestedSfxLine
 * set their flags, and IdentifySfx returns the extension of the first entry whose signature a file
 * holds. Each case uses a fresh TestRun, so entries and shown text never carry over.
 */
#include "velm/config/sfx.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "test_util.h"
#include "velm/config/test_run.h"

namespace {

struct SfxLineCase {
  const char* value;
  const char* extension;  ///< nullptr: no entry is made
  // Offset from the file's start; the cases show a $ prefix read as hex and a negative value
  // accepted.
  int32_t offset;
  std::string signature;
  const char* message;  ///< the error shown, for a rejected line
};

TEST(ParseSfxLine, DecodesOffsetAndEscapes) {
  using namespace std::string_literals;
  // Worked cases: $1E is hex for 30, and / makes the next character literal, so PK/#/^// gives
  // PK#^/. A caret before a letter or sign gives a control byte, with ^M and ^m both 13. #n# gives
  // byte n, and an unclosed #300 keeps the low byte: 300 - 256 = 44 (0x2C). A lone trailing / or ^
  // stays as is. Errors inside the signature are shown without the SFX= prefix that layout errors
  // carry.
  const SfxLineCase cases[] = {
      {"exe 0 MZ", "EXE", 0, "MZ", ""},
      {"  zip $1E  PK/#/^// ", "ZIP", 30, "PK#^/", ""},
      {"ARJ -2 ^M^m^[^@", "ARJ", -2, "\r\r\x1b\0"s, ""},
      {"ARJ 0 #26##65#B", "ARJ", 0,
       "\x1a"
       "AB",
       ""},
      {"ARJ 0 #300", "ARJ", 0, "\x2c", ""},
      {"LZH 2 a \t b", "LZH", 2, "a \t b", ""},
      {"ZIP 0", "ZIP", 0, "", ""},
      {"ZIP 0 x/", "ZIP", 0, "x/", ""},
      {"ZIP 0 x^", "ZIP", 0, "x^", ""},
      {"ARJ 0 #x#", nullptr, 0, "", "Syntax error:  ARJ 0 #x#"},
      {"ARJ 0 ##", nullptr, 0, "", "Syntax error:  ARJ 0 ##"},
      {"ARJ x MZ", nullptr, 0, "", "Syntax error:  SFX=ARJ x MZ"},
      {"ARJ", nullptr, 0, "", "Syntax error:  SFX=ARJ"},
      {"", nullptr, 0, "", "Syntax error:  SFX="},
      // The fifth letter of a long first word stands in front of the offset.
      {"ZIPPY 0 MZ", nullptr, 0, "", "Syntax error:  SFX=ZIPPY 0 MZ"},
  };
  for (const SfxLineCase& c : cases) {
    SCOPED_TRACE(c.value);
    TestRun t;
    ParseSfxLine(t.run, c.value);
    const Settings& s = t.run.configured;
    // A rejected line adds no entry, leaves sfxConfigured false and shows exactly one error line.
    if (c.extension == nullptr) {
      EXPECT_TRUE(s.sfxSignatures.empty());
      EXPECT_FALSE(s.sfxConfigured);
      EXPECT_EQ("* ERROR *    " + std::string(c.message) + "\n", t.Shown());
      continue;
    }
    // ASSERT stops the case here, so the indexing below never reads an empty list.
    ASSERT_EQ(1u, s.sfxSignatures.size());
    EXPECT_TRUE(s.sfxConfigured);
    EXPECT_EQ(c.extension, s.sfxSignatures[0].extension);
    EXPECT_EQ(c.offset, s.sfxSignatures[0].offset);
    EXPECT_EQ(c.signature, s.sfxSignatures[0].signature);
    EXPECT_EQ("", t.Shown());
  }
}

TEST(SfxKeys, NonSfxAndNestedSfxWords) {
  TestRun t;
  Settings& s = t.run.configured;
  ParseNonSfxLine(t.run, " ignore ");
  EXPECT_TRUE(s.nonSfxIgnore);
  // An unknown word is reported and the earlier value stays.
  ParseNonSfxLine(t.run, "maybe");
  EXPECT_TRUE(s.nonSfxIgnore);
  ParseNonSfxLine(t.run, "Bad");
  EXPECT_FALSE(s.nonSfxIgnore);

  ParseNestedSfxLine(t.run, "bad");
  // BAD turns on both flags; NO and OFF later clear only nestedSfx.
  EXPECT_TRUE(s.nestedSfx);
  EXPECT_TRUE(s.nestedSfxBad);
  ParseNestedSfxLine(t.run, "off");
  EXPECT_FALSE(s.nestedSfx);
  EXPECT_TRUE(s.nestedSfxBad) << "OFF leaves the BAD flag";
  ParseNestedSfxLine(t.run, "Yes");
  EXPECT_TRUE(s.nestedSfx);
  ParseNestedSfxLine(t.run, "no");
  // ALWAYS is refused, so nestedSfx keeps the false set by NO.
  ParseNestedSfxLine(t.run, "always");
  EXPECT_FALSE(s.nestedSfx);
  EXPECT_EQ(
      "* ERROR *    Syntax error:  NONSFX=maybe\n"
      "* ERROR *    Syntax error:  NESTEDSFX=always\n",
      t.Shown());
}

class IdentifySfxTest : public ::testing::Test {
 protected:
  void Add(const char* line) { ParseSfxLine(t.run, line); }
  // Declared before t, so the temporary directory is built first and destroyed last.
  ScopedTempDir dir;
  TestRun t;
};

TEST_F(IdentifySfxTest, ComparesAtTheOffsetFirstEntryWins) {
  WriteFile("a.exe", "MZ....PKSFX tail");
  // At offset 8 the file holds SFX, not -lh; ZIP and ARJ both match at 6, and ZIP, added first, is
  // returned.
  Add("LZH 8 -lh");
  Add("ZIP 6 PKSFX");
  Add("ARJ 6 PK");
  EXPECT_EQ("ZIP", IdentifySfx(t.run, "a.exe"));

  WriteFile("b.exe", "MZ");
  EXPECT_EQ("", IdentifySfx(t.run, "b.exe")) << "shorter than offset plus signature";
  EXPECT_EQ("", IdentifySfx(t.run, "missing.exe"));
}

TEST_F(IdentifySfxTest, OnlyRegularFilesAreRead) {
  Add("ZIP 0");
  // An empty signature at offset 0 would match any file that is read, so only the file-type check
  // keeps these out.
  ASSERT_EQ(0, RunShell("mkfifo pipe.exe && mkdir dir.exe"));
  EXPECT_EQ("", IdentifySfx(t.run, "pipe.exe")) << "must neither block nor match";
  EXPECT_EQ("", IdentifySfx(t.run, "dir.exe"));
}

TEST_F(IdentifySfxTest, NegativeOffsetNeverMatchesEmptySignatureAlwaysDoes) {
  WriteFile("a.exe", "MZ");
  // Offset -1 is accepted by the parser but the entry does not match; the later ARJ entry with an
  // empty signature matches, even on a zero-byte file.
  Add("ZIP -1 M");
  EXPECT_EQ("", IdentifySfx(t.run, "a.exe"));
  Add("ARJ 0");
  EXPECT_EQ("ARJ", IdentifySfx(t.run, "a.exe"));
  WriteFile("empty.exe", "");
  EXPECT_EQ("ARJ", IdentifySfx(t.run, "empty.exe"));
}

TEST_F(IdentifySfxTest, NothingMatchesWithoutSignatures) {
  WriteFile("a.exe", "MZ");
  EXPECT_EQ("", IdentifySfx(t.run, "a.exe"));
}

}  // namespace
