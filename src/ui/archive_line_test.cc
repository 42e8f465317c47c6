/*
 * Checks the layout of archive lines and directory headings on a MemoryScreen. Each test writes
 * lines through StartArchiveLine, EndArchiveLine or ShowDirectoryHeading, then reads the cells
 * back with Row and checks where "==>" and the outcome fall, how long names are cut, and which
 * attributes are set.
 */
#include "ui/archive_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The characters of `row` from `col` to the end of the screen, trailing
// blanks dropped.
std::string Row(const Screen& screen, int row, int col = 1) {
  std::string out;
  for (int x = col; x <= screen.Width(); ++x) out += EncodeUtf8(screen.At(x, row).ch);
  // An all-blank row makes find_last_not_of return npos, and npos + 1 wraps to 0, giving an empty
  // string.
  return out.substr(0, out.find_last_not_of(' ') + 1);
}

// Lines of any name keep "==>" and the outcome in their columns, so that a
// screen of them reads as a table; without running a conversion.
TEST(ArchiveLineTest, ArrowAndOutcomeKeepTheirColumns) {
  const struct {
    ArchiveLine line;
    std::string words;
    // Expected text of the name field and of the arrow field, before padding.
    std::string name, arrow;  ///< columns 1 to 21, 22 to 41
  } cases[] = {
      {{0, "A.ZIP", "", "A.7Z", false}, "-- Converted", "  A.ZIP", "==>  A.7Z"},
      {{0, "PKZ204G.EXE", "ZIP", "PKZ204G.7Z", false}, "-- Converted", "  PKZ204G.EXE(ZIP)",
       "==>  PKZ204G.7Z"},
      {{1, "inner.zip", "", "", true}, "-- Tested", "  inner.zip", "==>  <TESTING>"},
  };
  for (const auto& c : cases) {
    MemoryScreen screen;
    StartArchiveLine(screen, c.line);
    // Start leaves the cursor at the outcome column for every case.
    EXPECT_EQ(42, screen.WhereX()) << c.name;
    EndArchiveLine(screen, c.words);
    const std::string row = Row(screen, 1);
    // The substrings count from 0: [0, 21) is columns 1–21, [21, 41) is 22–41, and from 41 on is
    // column 42 onward.
    EXPECT_EQ(c.name + std::string(21 - c.name.size(), ' '), row.substr(0, 21));
    EXPECT_EQ(c.arrow + std::string(20 - c.arrow.size(), ' '), row.substr(21, 20));
    EXPECT_EQ(c.words, row.substr(41));
    EXPECT_EQ(2, screen.WhereY()) << "the line is ended";
  }
}

TEST(ArchiveLineTest, LongNamesAreCutToTheirFieldsAndTheTopLevelStandsOut) {
  MemoryScreen screen;
  // 44-character names must be cut so that the arrow still lands at column 22.
  StartArchiveLine(screen, {0, std::string(40, 'n') + ".zip", "", std::string(40, 'm') + ".7z",
                            false});
  EXPECT_EQ(42, screen.WhereX());
  EXPECT_EQ("==>", Row(screen, 1, 22).substr(0, 3));
  // Column 3 holds the name's first character, after the two leading blanks.
  EXPECT_NE(0, screen.At(3, 1).attr & 0x08) << "high intensity";
  EndArchiveLine(screen, "-- Virus!", true);
  EXPECT_NE(0, screen.At(42, 1).attr & 0x80) << "a virus blinks";
  // After the top-level line neither blink nor intensity (0x80 | 0x08) remains set.
  EXPECT_EQ(0, screen.Attribute() & 0x88) << "the attribute is put back";

  StartArchiveLine(screen, {1, "inner.zip", "", "inner.7z", false});
  // Row 2 is the nested line, since EndArchiveLine moved to a new line.
  EXPECT_EQ(0, screen.At(3, 2).attr & 0x08) << "nested lines are not highlighted";
}

TEST(ArchiveLineTest, HeadingsStandOnLinesOfTheirOwn) {
  MemoryScreen screen;
  ShowDirectoryHeading(screen, "/data/one", 0, false);
  ShowDirectoryHeading(screen, "/data/two", 0, true);
  EXPECT_EQ("/data/one", Row(screen, 1));
  // The blank line that blankBefore puts before the second heading.
  EXPECT_EQ("", Row(screen, 2));
  EXPECT_EQ("/data/two", Row(screen, 3));
  EXPECT_EQ(4, screen.WhereY());
}

}  // namespace
