/*
 * Checks the text helpers row by row: splitting paths into file name, directory and extension,
 * joining them, swapping extensions while following the path's letter case, ASCII-only case rules,
 * trimming, number formatting and parsing, word splitting, UTF-8 validation and shell quoting. The
 * table tests wrap each row in SCOPED_TRACE, so a failure names its input. The shell-quoting test
 * runs each quoted word through a real shell with popen and compares what comes back.
 */
#include "common/text/text.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One row of expected parts for `path`; an empty string means that part is absent.
struct PathCase {
  const char* path;
  const char* fileName;
  const char* directory;
  const char* extension;
};

TEST(TextTest, PathParts) {
  // Rows worth noting: "a.longext" keeps only three extension characters, "dir.d/name" has no
  // extension because its dot is in the directory, "a." has nothing after its dot, and "/" alone
  // is its own directory.
  const PathCase cases[] = {
      {"/OLD.ZIP", "OLD.ZIP", "/", "ZIP"},
      {"dl/a.zip", "a.zip", "dl", "zip"},
      {"/home/u/dl/archive.tar.gz", "archive.tar.gz", "/home/u/dl", "gz"},
      {"name", "name", "", ""},
      {"dir.d/name", "name", "dir.d", ""},
      {"a.longext", "a.longext", "", "lon"},
      {"trailing/", "", "trailing", ""},
      {"", "", "", ""},
      {"a.", "a.", "", ""},
      {"/", "", "/", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.fileName, FileNamePart(c.path));
    EXPECT_EQ(c.directory, DirectoryPart(c.path));
    EXPECT_EQ(c.extension, ExtensionOf(c.path));
  }
}

TEST(TextTest, SeparatorsAndJoins) {
  EXPECT_EQ("", AddSeparator(""));
  EXPECT_EQ("/", AddSeparator("/"));
  EXPECT_EQ("a/", AddSeparator("a"));
  EXPECT_EQ("a/", AddSeparator("a/"));
  EXPECT_EQ("x", JoinPath("", "x"));
  EXPECT_EQ("/x", JoinPath("/", "x"));
  EXPECT_EQ("d/x", JoinPath("d", "x"));
}

// Each row runs both calls. ReplaceExtension uses `ext` as given, while ExtensionInCaseOf follows
// the path: "A.Zip" holds a lower-case letter, so the result is lower case, and "B.001" holds
// none, so it is upper case. In the rows without an extension the file name decides: "noext" gives
// "lzh" and "NOEXT" gives "LZH"; an empty path gives upper case.
TEST(TextTest, ExtensionReplacementAndCase) {
  const struct {
    const char* path;
    const char* ext;
    const char* replaced;
    const char* cased;
  } cases[] = {
      {"a.zip", "ARJ", "a.ARJ", "arj"},
      {"A.ZIP", "arj", "A.arj", "ARJ"},
      {"A.Zip", "ARJ", "A.ARJ", "arj"},
      {"dir.x/noext", "LZH", "dir.x/noext.LZH", "lzh"},
      {"DIR/NOEXT", "lzh", "DIR/NOEXT.lzh", "LZH"},
      {"a.7z", "ZIP", "a.ZIP", "zip"},
      {"B.001", "zip", "B.zip", "ZIP"},
      {"", "ZIP", "", "ZIP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.replaced, ReplaceExtension(c.path, c.ext));
    EXPECT_EQ(c.cased, ExtensionInCaseOf(c.path, c.ext));
  }
}

TEST(TextTest, CaseRulesLeaveNonAsciiBytesAlone) {
  EXPECT_EQ("ABC-XYZ 09", UpperCase("abc-xYz 09"));
  EXPECT_EQ("\xC3\xA4" "B", UpperCase("\xC3\xA4" "b"));  // UTF-8 a-umlaut stays
  EXPECT_EQ("\x84", UpperCase("\x84"));                   // and so does CP437 a-umlaut
  EXPECT_TRUE(EqualsNoCase("Velm.Crc", "VELM.CRC"));
  // A4h and 84h differ in the bit that marks case in ASCII, but both are above 7Fh, so they stay
  // unequal.
  EXPECT_FALSE(EqualsNoCase("\xC3\xA4", "\xC3\x84"));
  EXPECT_FALSE(EqualsNoCase("abc", "abcd"));
}

TEST(TextTest, TrimRemovesControlsAndBlanksOnly) {
  EXPECT_EQ("a b", Trim(" \t\r\n a b \x1A\x01"));
  EXPECT_EQ("", Trim(" \t "));
  // Bytes of 80h and above are characters, never blanks.
  EXPECT_EQ("\xA0x\xFF", Trim("\xA0x\xFF"));
}

TEST(TextTest, Numbers) {
  EXPECT_EQ("42", DecimalText(42));
  EXPECT_EQ("   -7", DecimalText(-7, 5));
  EXPECT_EQ("123456", DecimalText(123456, 3));
  EXPECT_EQ("18446744073709551615", UnsignedText(UINT64_MAX));
  EXPECT_EQ("CBF43926", HexText(0xCBF43926u, 8));
  EXPECT_EQ("000A", HexText(10, 4));
  // Like DecimalText's width, `digits` is a minimum: this value needs five hex digits, so none are
  // cut.
  EXPECT_EQ("12345", HexText(0x12345, 2));
}

TEST(TextTest, Words) {
  std::vector<std::string> words = SplitWords("  ARC=ZIP\t pkzip  -a %1 ");
  ASSERT_EQ((std::vector<std::string>{"ARC=ZIP", "pkzip", "-a", "%1"}), words);
  EXPECT_EQ("pkzip -a %1", JoinWords(words, 1));
  // A start past the last word gives empty text.
  EXPECT_EQ("", JoinWords(words, 9));
  EXPECT_TRUE(SplitWords(" \t ").empty());
}

TEST(TextTest, ParseNumber) {
  // Leading blanks pass but a trailing one fails; "1F" fails because it is not decimal and has no
  // "$"; "$80000000" and "2147483648" are each one past the signed 32-bit maximum.
  const struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"0", true, 0},
      {"  30", true, 30},
      {"-12", true, -12},
      {"+5", true, 5},
      {"$1F", true, 31},
      {"$ff", true, 255},
      {"-$10", true, -16},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"$80000000", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"12a", false, 0},
      {"12 ", false, 0},
      {"1F", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The 777 marker shows that a failed parse leaves `value` as it was.
    int32_t value = 777;
    EXPECT_EQ(c.ok, ParseNumber(c.text, &value));
    EXPECT_EQ(c.ok ? c.value : 777, value);
  }
}

TEST(TextTest, IsValidUtf8) {
  const std::pair<std::string, bool> cases[] = {
      {"README.TXT", true},
      {"M\xC3\x9CLLER.TXT", true},          // MÜLLER
      {"\xE2\x95\x94" "BOX.TXT", true},      // box drawing
      {"\xF0\x9F\x98\x80", true},          // above the BMP
      {"M\x9ALLER.TXT", false},              // a CP437 byte
      {"CAF\xC3", false},                    // cut short
      {"\xC0\xAF", false},                  // overlong "/"
      {"\xED\xA0\x80", false},              // a surrogate
      {"\xF4\x90\x80\x80", false},          // above U+10FFFF
      {"\xFF", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(valid, IsValidUtf8(text)) << text;
}

// Each word comes back whole from a shell, whatever it holds.
TEST(TextTest, ShellWordIsOneWordToAShell) {
  const std::vector<std::string> words = {"/E7Z", "a.zip", "*.Z!P", "it's", "a b", "$HOME", ""};
  for (const std::string& word : words) {
    // printf '%s' writes its argument back without a newline or escape processing, so the output
    // is exactly the word the shell received.
    FILE* shell = popen(("printf '%s' " + ShellWord(word)).c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string back;
    for (int c; (c = std::fgetc(shell)) != EOF;) back += static_cast<char>(c);
    pclose(shell);
    EXPECT_EQ(back, word);
  }
  EXPECT_EQ(ShellWord("/E7Z"), "/E7Z");
  EXPECT_EQ(ShellWord("*.Z!P"), "'*.Z!P'");
}

}  // namespace
