/*
 * Tests the line transcript that MakePlainScreen writes. Each test opens a scratch file and drives
 * the screen the way a run does: a window, progress lines with cursor jumps, saved areas, a
 * child's standard error and log lines. The screen is destroyed at the end of an inner block, so
 * that Shutdown writes any last line and flushes before the file is closed and compared whole.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "test_util.h"
#include "ui/screen.h"

namespace {

// The characters of `row` from `col`, `count` of them, as UTF-8.
std::string Cells(const Screen& screen, int col, int row, int count) {
  // Reads the cell model the transcript screen keeps; At gives a blank cell outside the screen.
  std::string out;
  for (int i = 0; i < count; ++i) out += EncodeUtf8(screen.At(col + i, row).ch);
  return out;
}

TEST(PlainScreenTest, TranscriptAndConsoleText) {
  ScopedTempDir dir;
  FILE* stream = std::fopen("transcript", "w+");
  ASSERT_NE(nullptr, stream);
  {
    std::unique_ptr<Screen> screen = MakePlainScreen(stream);
    EXPECT_FALSE(screen->Interactive());
    EXPECT_FALSE(screen->KeyPressed());
    screen->ClearScreen();
    screen->Transcript("A TITLE");
    screen->SetWindow(1, 10, 80, 25);
    // "  A.ZIP" ends at column 7, so the jump to 22 owes 14 blanks. "==>  A.ARJ" ends at column
    // 31, so the jump to 42 owes 10.
    screen->Write("  A.ZIP");
    screen->GotoXY(22, screen->WhereY());
    screen->Write("==>  A.ARJ");
    screen->GotoXY(42, screen->WhereY());
    screen->Transcript("* ERROR *    bad \x1b[2J name");
    screen->WriteLine("-- Converted");
    screen->WriteLine(
        "\xB5 Gr\xC3\xBC\xC3\x9F"
        "e");
    // A child's command echo is drawn over when the screen comes back, and
    // the outcome continues the progress line.
    screen->Write("  B.ZIP");
    screen->GotoXY(22, screen->WhereY());
    screen->Write("==>  B.ARJ");
    screen->GotoXY(42, screen->WhereY());
    // Everything between the first Save and its Restore is left out. After Restore(window) one
    // area is still saved, so "more of the child's screen" is dropped too.
    const SavedScreen whole = screen->Save(1, 1, 80, 25);
    screen->Write("\n\n/usr/bin/unzip -q B.ZIP\n");
    const SavedScreen window = screen->Save(1, 10, 80, 25);
    screen->WriteLine("  NESTED.ZIP");
    screen->Restore(window);
    screen->Write("more of the child's screen\n");
    screen->Restore(whole);
    screen->WriteLine("-- Converted");
    screen->Write(" ");
    EXPECT_EQ("  A.ZIP", Cells(*screen, 1, 10, 7));  // the model is kept too
    EXPECT_EQ("averylongname.zip", screen->ShownName("averylongname.zip", 12));
  }  // the unfinished line of blanks is no line of the transcript
  std::fclose(stream);
  const std::string expected =
      "A TITLE\n"
      "* ERROR *    bad ?[2J name\n"
      "  A.ZIP              ==>  A.ARJ          -- Converted\n"
      "\u2561 Gr\u00FC\u00DFe\n"
      "  B.ZIP              ==>  B.ARJ          -- Converted\n";
  EXPECT_EQ(expected, ReadFile("transcript"));
}

// Every line whole: long names keep a separator, log lines and a child's
// standard error never land inside a progress line.
TEST(PlainScreenTest, ProgressLinesStayWhole) {
  ScopedTempDir dir;
  FILE* stream = std::fopen("transcript", "w+");
  ASSERT_NE(nullptr, stream);
  {
    std::unique_ptr<Screen> screen = MakePlainScreen(stream);
    EXPECT_TRUE(screen->DrawsOn(stream));
    screen->SetWindow(1, 10, 80, 25);
    // The name runs past column 22, so the jump owes no blanks, and two blanks keep the next field
    // apart.
    screen->Write("  a_really_long_archive_name_2024.zip");
    screen->GotoXY(22, screen->WhereY());
    screen->Write("==>  a_really_long_archive_name_2024.7z");
    screen->GotoXY(42, screen->WhereY());
    const int fd = screen->ChildErrorDescriptor();
    ASSERT_GE(fd, 0);
    const SavedScreen whole = screen->Save(1, 1, 80, 25);
    const std::string said = "unzip: bad.zip: not a zipfile\n\nprogress 10%\rprogress 100%\n";
    ASSERT_EQ(static_cast<ssize_t>(said.size()), write(fd, said.data(), said.size()));
    screen->Restore(whole);
    // The child's lines wait below the unfinished progress line. The log line is written at once,
    // ahead of it. The expected text shows each child line prefixed "    | ", the blank line
    // dropped, and only the text after the carriage return kept.
    screen->ChildEnded();
    screen->LogLine("12/13/26  19:23  * ERROR *    bad.zip is corrupt.");
    screen->WriteLine("-- Archive is corrupt.");
    screen->WriteLine("  b.zip");
  }
  std::fclose(stream);
  const std::string expected =
      "12/13/26  19:23  * ERROR *    bad.zip is corrupt.\n"
      "  a_really_long_archive_name_2024.zip  ==>  a_really_long_archive_name_2024.7z  "
      "-- Archive is corrupt.\n"
      "    | unzip: bad.zip: not a zipfile\n"
      "    | progress 100%\n"
      "  b.zip\n";
  EXPECT_EQ(expected, ReadFile("transcript"));
}

// -q: a line that went well goes with what its child wrote; the rest stays.
TEST(PlainScreenTest, ProblemsOnlyLeaveOutTheLinesThatWentWell) {
  ScopedTempDir dir;
  FILE* stream = std::fopen("transcript", "w+");
  ASSERT_NE(nullptr, stream);
  {
    std::unique_ptr<Screen> screen = MakePlainScreen(stream, Detail::problems);
    screen->SetWindow(1, 10, 80, 25);
    // Each good line is marked before it ends, so its line and the child lines queued under it are
    // dropped. "  bad.zip" ends at column 9, and the jump to 42 owes 32 blanks.
    for (const bool well : {true, false, true}) {
      screen->Write(well ? "  good.zip" : "  bad.zip");
      screen->GotoXY(42, screen->WhereY());
      const int fd = screen->ChildErrorDescriptor();
      ASSERT_GE(fd, 0);
      const std::string said = well ? "adding: a.txt\n" : "bad.zip: not a zipfile\n";
      ASSERT_EQ(static_cast<ssize_t>(said.size()), write(fd, said.data(), said.size()));
      screen->ChildEnded();
      if (well) screen->LineWentWell();
      screen->WriteLine(well ? "-- Converted" : "-- Archive is corrupt.");
    }
    screen->WriteLine("Converted:       2");
  }
  std::fclose(stream);
  EXPECT_EQ("  bad.zip" + std::string(32, ' ') +
                "-- Archive is corrupt.\n"
                "    | bad.zip: not a zipfile\n"
                "Converted:       2\n",
            ReadFile("transcript"));
}

}  // namespace
