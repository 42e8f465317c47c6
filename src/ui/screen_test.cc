/*
 * Checks the Screen model through MemoryScreen, which keeps cells in memory and takes keys from a
 * queue, and two test subclasses: RecordingScreen counts the backend hooks the model calls, and
 * ResizableScreen opens SetRows to the tests. Each test builds a fresh screen and drives it only
 * through public calls. It reads the result back with At, RowText, WhereX and WhereY, and the
 * Cells helper turns a run of cells into UTF-8. The tests cover window scrolling and wrapping,
 * decoding and widths, log lines, resizing, clipping, save and restore, and FitName.
 */
#include "ui/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/character_columns.h"

namespace {

// The characters of `row` from `col`, `count` of them, as UTF-8.
std::string Cells(const Screen& screen, int col, int row, int count) {
  std::string out;
  // Only each cell's `ch` is encoded: a combining mark kept in `mark` is left out, and the right
  // half of a wide character adds whatever EncodeUtf8 gives for kWideTail.
  for (int i = 0; i < count; ++i) out += EncodeUtf8(screen.At(col + i, row).ch);
  return out;
}

// Records what the model asks of a backend.
class RecordingScreen : public MemoryScreen {
 public:
  // Times the model moved the whole window up, as told through WindowScrolled.
  int scrolls = 0;
  // Sum of the areas, in cells, handed to AreaRestored.
  int restoredCells = 0;
  std::string console;

 protected:
  void WindowScrolled() override { ++scrolls; }
  void AreaRestored(int left, int top, int right, int bottom) override {
    // Bounds are inclusive, so the whole 80 by 25 screen counts 80 * 25 = 2000 cells.
    restoredCells += (right - left + 1) * (bottom - top + 1);
  }
  void ConsoleText(std::string_view text) override { console += text; }
};

TEST(ScreenTest, WindowScrollsAndDirectWritesOutsideItStay) {
  RecordingScreen screen;
  screen.ClearScreen();
  screen.WriteAt(1, 8, "message line", 0x4E);
  screen.SetWindow(1, 10, 80, 25);
  for (int i = 1; i <= 17; ++i) screen.WriteLine("line " + std::to_string(i));

  // 17 lines and their line ends in a 16-row window: two scrolls.
  EXPECT_EQ(2, screen.scrolls);
  EXPECT_EQ("line 3", Cells(screen, 1, 10, 6));
  EXPECT_EQ("line 17", Cells(screen, 1, 24, 7));
  EXPECT_EQ(std::string(80, ' '), screen.RowText(25));
  EXPECT_EQ(1, screen.WhereX());
  EXPECT_EQ(16, screen.WhereY());
  // Row 8 lies above the window, so neither scroll touched the text or the attribute WriteAt put
  // there.
  EXPECT_EQ("message line", Cells(screen, 1, 8, 12));
  EXPECT_EQ(0x4E, screen.At(1, 8).attr);
  EXPECT_EQ(std::string(80, ' '), screen.RowText(9));
}

TEST(ScreenTest, TextWrapsAtTheWindowEdge) {
  MemoryScreen screen;
  screen.SetWindow(11, 3, 20, 5);
  screen.Write("abcdefghijKLM");
  // The window is 10 columns wide (11 to 20): the eleventh character wraps to the window's second
  // row, and column 21 outside it stays blank.
  EXPECT_EQ("abcdefghij", Cells(screen, 11, 3, 10));
  EXPECT_EQ("KLM", Cells(screen, 11, 4, 3));
  EXPECT_EQ(' ', screen.At(21, 3).ch);
  EXPECT_EQ(4, screen.WhereX());
  EXPECT_EQ(2, screen.WhereY());

  // Filling the last cell of the bottom row scrolls at once.
  screen.GotoXY(1, 3);
  screen.Write("0123456789");
  // The digits went onto the bottom row (row 5) and the scroll carried them to row 4; the cursor
  // waits at the start of the blank bottom row instead of past the window's edge.
  EXPECT_EQ("0123456789", Cells(screen, 11, 4, 10));
  EXPECT_EQ(1, screen.WhereX());
  EXPECT_EQ(3, screen.WhereY());
}

TEST(ScreenTest, ControlCharacters) {
  MemoryScreen screen;
  screen.Write("10 \r9\a");
  // The \r returns to column 1, so the 9 overwrites the 1. The \a after it leaves no cell and does
  // not move the cursor, which stays at column 2.
  EXPECT_EQ("90 ", Cells(screen, 1, 1, 3));
  EXPECT_EQ(2, screen.WhereX());
  // The line end starts row 2 at column 1; the tab, the escape and the two-byte sequence after x
  // each take one cell as '?'.
  screen.Write("\n\tx\x1b\xC2\x85");
  EXPECT_EQ("?x??", Cells(screen, 1, 2, 4));  // never sent to a terminal as controls
}

TEST(ScreenTest, WideCharactersAndCombiningMarksTakeTheirColumns) {
  MemoryScreen screen;
  screen.Write("\xE6\x97\xA5x");  // a wide character, then one column
  EXPECT_EQ(U'\u65E5', screen.At(1, 1).ch);
  EXPECT_EQ(kWideTail, screen.At(2, 1).ch);
  EXPECT_EQ(U'x', screen.At(3, 1).ch);
  EXPECT_EQ(4, screen.WhereX());
  screen.Write("e\xCC\x81!");  // e with a combining acute accent
  EXPECT_EQ(U'e', screen.At(4, 1).ch);
  EXPECT_EQ(U'\u0301', screen.At(4, 1).mark);
  EXPECT_EQ(U'!', screen.At(5, 1).ch);
  // RowText puts a mark after its character and adds nothing for a wide character's right half: 3
  // bytes for the wide character, 1 each for x, e and !, and 2 for the mark make 8.
  EXPECT_EQ("\xE6\x97\xA5xe\xCC\x81!", screen.RowText(1).substr(0, 8));
  // A wide character that would not fit in the last column starts the next row.
  screen.GotoXY(80, 1);
  screen.Write("\xE6\x97\xA5");
  // Column 80 is left blank, and the wide character takes columns 1 and 2 of the next row.
  EXPECT_EQ(U' ', screen.At(80, 1).ch);
  EXPECT_EQ(U'\u65E5', screen.At(1, 2).ch);
  EXPECT_EQ(1, CharacterColumns(U'\t'));
  EXPECT_EQ(2, TextColumns("\xEF\xBC\xA1"));  // fullwidth A
  EXPECT_EQ(0, CharacterColumns(U'\u200B'));     // zero width space
}

TEST(ScreenTest, ALogLineGoesAboveTheLineUnderWay) {
  MemoryScreen screen;
  screen.SetWindow(1, 10, 80, 25);
  screen.LogLine("first log line");
  screen.Write("  A.ZIP");
  screen.GotoXY(22, screen.WhereY());
  screen.Write("==>  A.7Z");
  // The cursor stands at column 31 of row 11, inside a line, so this log line goes to row 11 and
  // the line under way moves whole to row 12.
  screen.LogLine("12/13/26  19:23  * ERROR *    a long log line");
  // The cursor moved down with its line, so this continues row 12 at column 31.
  screen.Write("-- Converted");
  EXPECT_EQ("first log line", screen.RowText(10).substr(0, 14));
  EXPECT_EQ("12/13/26  19:23  * ERROR *    a long log line", screen.RowText(11).substr(0, 45));
  // Columns 8 to 21, passed over by GotoXY, read as blanks.
  EXPECT_EQ("  A.ZIP              ==>  A.7Z-- Converted", screen.RowText(12).substr(0, 42));
}

// A log line wider than the window breaks at a blank, never inside a word;
// a word wider than a row stays whole.
TEST(ScreenTest, ALongLogLineBreaksAtABlank) {
  const std::string path = "/srv/files/" + std::string(40, 'd') + "/F0060.ZIP";
  const std::string word(90, 'w');
  // The path is 11 + 40 + 10 = 61 characters, so the first row is 13 + 61 = 74 columns, and the
  // next word would pass 80. In the second case the 90-column word follows the lone "a" and is cut
  // by the screen's wrap at column 80, leaving its last 10 characters and " b" for the third row.
  const struct {
    std::string text;
    std::vector<std::string> rows;
  } cases[] = {
      {"* ERROR *    " + path + " contains subdirectories",
       {"* ERROR *    " + path, "contains subdirectories"}},
      {"a " + word + " b", {"a", word.substr(0, 80), word.substr(80) + " b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    MemoryScreen screen;
    screen.LogLine(c.text);
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const std::string row = screen.RowText(static_cast<int>(i) + 1);
      // Trailing blanks are trimmed before comparing; on an all-blank row find_last_not_of gives
      // npos, and npos + 1 wraps to 0, giving an empty string.
      EXPECT_EQ(c.rows[i], row.substr(0, row.find_last_not_of(' ') + 1));
    }
  }
}

// A screen whose rows a test changes, as a terminal's resize does.
class ResizableScreen : public MemoryScreen {
 public:
  using Screen::SetRows;
};

TEST(ScreenTest, RowsFollowTheTerminalAndTheWindowItsLastRow) {
  ResizableScreen screen;
  screen.SetWindow(1, 10, 80, 25);
  for (int i = 1; i <= 20; ++i) screen.WriteLine("line " + std::to_string(i));
  const SavedScreen whole = screen.Save(1, 1, 80, 25);
  screen.SetRows(40);
  EXPECT_EQ(40, screen.Height());
  screen.WriteLine("line 21");
  EXPECT_EQ("line 21", screen.RowText(25).substr(0, 7));  // the window grew
  screen.SetRows(24);
  EXPECT_EQ(24, screen.Height());
  EXPECT_EQ("line 21", screen.RowText(23).substr(0, 7));  // the last lines stay
  screen.SetRows(10);  // never below 24
  EXPECT_EQ(24, screen.Height());
  screen.Restore(whole);  // taken at 25 rows, put back at 24
  // Restore puts back the saved cells but not the saved height.
  EXPECT_EQ(24, screen.Height());
  screen.WriteLine("after");
  // With 24 rows, row 24 is the window's bottom: "after" was written there, and the line end's
  // scroll lifted it to row 23.
  EXPECT_EQ("after", screen.RowText(23).substr(0, 5));  // the bottom row, scrolled
}

TEST(ScreenTest, WriteAtClipsAndKeepsTheCursor) {
  MemoryScreen screen;
  screen.GotoXY(5, 6);
  screen.WriteAt(78, 1, "abcdef", 15);
  screen.WriteAt(1, 26, "nowhere", 7);
  // Only columns 78 to 80 exist for the six characters, and the rest are dropped instead of
  // wrapping to row 2. Row 26 is past the 25-row screen, so that call writes nothing.
  EXPECT_EQ("abc", Cells(screen, 78, 1, 3));
  EXPECT_EQ(15, screen.At(80, 1).attr);
  EXPECT_EQ(' ', screen.At(1, 2).ch);
  EXPECT_EQ(5, screen.WhereX());
  EXPECT_EQ(6, screen.WhereY());
}

TEST(ScreenTest, InvalidWindowAndCursorAreIgnored) {
  MemoryScreen screen;
  screen.SetWindow(1, 10, 80, 25);
  screen.GotoXY(3, 4);
  screen.SetWindow(10, 5, 5, 8);
  screen.SetWindow(0, 1, 80, 25);
  screen.GotoXY(81, 1);
  screen.GotoXY(1, 17);
  screen.Write("x");
  // Every later SetWindow and GotoXY was rejected: left past right, column 0, column 81, and
  // window row 17 of a 16-row window. The x therefore lands at window column 3, row 4, which is
  // absolute row 10 + 4 - 1 = 13.
  EXPECT_EQ('x', screen.At(3, 13).ch);
}

TEST(ScreenTest, CodePage437AndUtf8) {
  struct Case {
    std::string text;
    std::u32string cells;
  };
  const Case cases[] = {
      {"\xB5 ESC \xC6", U"\u2561 ESC \u255E"},
      {"\xB0\xB1\xB2\xDB", U"\u2591\u2592\u2593\u2588"},
      {"\x80\x9E\xE1\xFD\xFF", U"\u00C7\u20A7\u00DF\u00B2\u00A0"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e.zip",
       U"Gr\u00FC\u00DFe.zip"},                 // UTF-8 name
      {"\xE6\x97\xA5.arj", U"\u65E5\U0010FFFF.arj"},  // three bytes, two columns
      {"\xF0\x9F\x93\xA6", U"\U0001F4E6\U0010FFFF"},  // four bytes
      {"\xC3", U"\u251C"},                      // cut sequence
      {"\xC0\xAF", U"\u2514\u00BB"},            // overlong
      {"\xED\xA0\x80", U"\u03C6\u00E1\u00C7"},  // surrogate
  };
  for (const Case& c : cases) {
    MemoryScreen screen;
    screen.Write(c.text);
    std::u32string got;
    // Exactly as many cells are read as the case expects, so a wide character's right half,
    // kWideTail, is compared too.
    for (int col = 1; col <= static_cast<int>(c.cells.size()); ++col) {
      got += screen.At(col, 1).ch;
    }
    EXPECT_EQ(c.cells, got) << c.text;
    // The cursor ends one past the last expected cell: bytes that are not UTF-8 take one cell
    // each, a wide character two.
    EXPECT_EQ(static_cast<int>(c.cells.size()) + 1, screen.WhereX()) << c.text;
  }
}

TEST(ScreenTest, FrameUsesDoubleHorizontalLines) {
  MemoryScreen screen;
  screen.DrawFrame(1, 1, 80, 5, 15);
  EXPECT_EQ("\u2552\u2550\u2550", Cells(screen, 1, 1, 3));
  EXPECT_EQ("\u2550\u2555", Cells(screen, 79, 1, 2));
  EXPECT_EQ("\u2502", Cells(screen, 1, 3, 1));
  EXPECT_EQ("\u2502", Cells(screen, 80, 4, 1));
  EXPECT_EQ(" ", Cells(screen, 2, 3, 1));
  EXPECT_EQ("\u2558\u2550", Cells(screen, 1, 5, 2));
  EXPECT_EQ("\u255B", Cells(screen, 80, 5, 1));
  EXPECT_EQ(15, screen.At(40, 5).attr);
  // Only the border gets attribute 15; the inside keeps the blank and attribute 7 a Cell starts
  // with.
  EXPECT_EQ(7, screen.At(40, 3).attr);
}

TEST(ScreenTest, RestoreGivesBackCellsCursorAndWindow) {
  RecordingScreen screen;
  screen.ClearScreen();
  screen.WriteAt(67, 6, "Memory=12345", 7);
  screen.SetWindow(1, 10, 80, 25);
  screen.Write("  A.ZIP");
  // Window row 1 is absolute row 10, so the cursor stands on the A.ZIP line at column 42.
  screen.GotoXY(42, 1);
  const SavedScreen saved = screen.Save(1, 1, 80, 25);

  screen.SetWindow(1, 1, 80, 25);
  screen.ClearScreen();
  for (int i = 0; i < 30; ++i) screen.WriteLine("child output");
  screen.Restore(saved);

  EXPECT_EQ("Memory=12345", Cells(screen, 67, 6, 12));
  // ClearScreen wiped row 6 and the A.ZIP line, and both came back from the copy, including the
  // blank at column 8.
  EXPECT_EQ("  A.ZIP ", Cells(screen, 1, 10, 8));
  EXPECT_EQ(std::string(80, ' '), screen.RowText(11));
  EXPECT_EQ(42, screen.WhereX());
  EXPECT_EQ(1, screen.WhereY());
  // The saved area 1 to 80 by 1 to 25 gives 80 * 25 = 2000 cells.
  EXPECT_EQ(2000, screen.restoredCells);  // the backend redraws all of it
  screen.Write("-- Converted");
  // The window and cursor came back too, so writing goes on at column 42 of row 10.
  EXPECT_EQ("-- Converted", Cells(screen, 42, 10, 12));
}

TEST(ScreenTest, ClearToEndOfLineStaysInTheWindow) {
  MemoryScreen screen;
  for (int row = 1; row <= 3; ++row) screen.WriteAt(1, row, std::string(80, '#'), 7);
  screen.SetWindow(1, 2, 40, 3);
  screen.GotoXY(5, 1);
  screen.ClearToEndOfLine();
  // Window column 5 is absolute column 5 of row 2. Clearing stops at the window's right edge,
  // column 40, leaving 4 + 36 + 40 columns, and row 3 is untouched.
  EXPECT_EQ("####" + std::string(36, ' ') + std::string(40, '#'), screen.RowText(2));
  EXPECT_EQ(std::string(80, '#'), screen.RowText(3));
}

TEST(ScreenTest, FitName) {
  struct Case {
    std::string name;
    int columns;
    std::string fitted;
  };
  // "averylongname.zip" in 12 columns keeps its 4-column ".zip", leaving 12 - 1 - 4 = 7 for the
  // name before "~". In 5 columns, 5 - 1 - 4 = 0 leaves none, so the extension goes and 4
  // characters stay. The three wide characters and ".zip" take 10 columns. In 9 columns the room
  // is 9 - 1 - 4 = 4, two wide characters; in 8 it is 3, only one.
  const Case cases[] = {
      {"A.ZIP", 19, "A.ZIP"},
      {"averylongname.zip", 17, "averylongname.zip"},
      {"averylongname.zip", 12, "averylo~.zip"},
      {"averylongname.tar.gz", 10, "averyl~.gz"},
      {"averylongname", 8, "averylo~"},
      {"long.backup", 8, "long.ba~"},  // extension too long to keep
      {"abcdef.zip", 5, "abcd~"},      // no room for it
      {"\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC.zip", 6, "\xC3\xBC~.zip"},
      {"\xFC\xFC\xFC\xFC\xFC\xFC", 3, "\xFC\xFC~"},  // code page bytes
      {"name.zip", 1, "~"},
      {"name.zip", 0, ""},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.zip", 10, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.zip"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.zip", 9, "\xE6\x97\xA5\xE6\x9C\xAC~.zip"},  // wide
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.zip", 8, "\xE6\x97\xA5~.zip"},
  };
  MemoryScreen screen;
  for (const Case& c : cases) {
    EXPECT_EQ(c.fitted, FitName(c.name, c.columns)) << c.name;
    // A MemoryScreen's ShownName cuts names just as FitName does.
    EXPECT_EQ(c.fitted, screen.ShownName(c.name, c.columns)) << c.name;
  }
}

TEST(ScreenTest, MemoryScreenKeysAndDelay) {
  MemoryScreen screen;
  EXPECT_FALSE(screen.KeyPressed());
  screen.PushKey('a');
  screen.PushKey(kKeyEscape);
  EXPECT_TRUE(screen.KeyPressed());
  // Keys come back in the order they were pushed, and reading them empties the queue.
  EXPECT_EQ('a', screen.ReadKey());
  EXPECT_EQ(kKeyEscape, screen.ReadKey());
  EXPECT_FALSE(screen.KeyPressed());
  screen.Delay(9);
  screen.Delay(9);
  // Delay only adds to `delayed`, so the test does not wait: 9 + 9 = 18.
  EXPECT_EQ(18, screen.delayed);
}

}  // namespace
