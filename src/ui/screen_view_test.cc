#include <gtest/gtest.h>

#include <string>

#include "ui/run_view.h"
#include "ui/screen.h"

namespace {

// The characters of `row` from `col` to the end of the screen, trailing
// blanks dropped.
std::string Row(const Screen& screen, int row, int col = 1) {
  std::string out;
  for (int x = col; x <= screen.Width(); ++x) out += EncodeUtf8(screen.At(x, row).ch);
  return out.substr(0, out.find_last_not_of(' ') + 1);
}

// Lines of any name keep "==>" and the outcome in their columns, so that a
// screen of them reads as a table; without running a conversion.
TEST(ScreenViewTest, ArrowAndOutcomeKeepTheirColumns) {
  const struct {
    ArchiveLine line;
    std::string words;
    std::string name, arrow;  ///< columns 1 to 21, 22 to 41
  } cases[] = {
      {{0, "A.ZIP", "", "A.7Z", false}, "-- Converted", "  A.ZIP", "==>  A.7Z"},
      {{0, "PKZ204G.EXE", "ZIP", "PKZ204G.7Z", false},
       "-- Converted",
       "  PKZ204G.EXE(ZIP)",
       "==>  PKZ204G.7Z"},
      {{1, "inner.zip", "", "", true}, "-- Tested", "  inner.zip", "==>  <TESTING>"},
  };
  for (const auto& c : cases) {
    MemoryScreen screen;
    const auto view = MakeScreenView(screen);
    view->ArchiveStarted(c.line);
    EXPECT_EQ(42, screen.WhereX()) << c.name;
    view->ArchiveEnded(c.words, LineEnd::wentWell);
    const std::string row = Row(screen, 1);
    EXPECT_EQ(c.name + std::string(21 - c.name.size(), ' '), row.substr(0, 21));
    EXPECT_EQ(c.arrow + std::string(20 - c.arrow.size(), ' '), row.substr(21, 20));
    EXPECT_EQ(c.words, row.substr(41));
    EXPECT_EQ(2, screen.WhereY()) << "the line is ended";
  }
}

TEST(ScreenViewTest, LongNamesAreCutToTheirFieldsAndTheTopLevelStandsOut) {
  MemoryScreen screen;
  const auto view = MakeScreenView(screen);
  view->ArchiveStarted({0, std::string(40, 'n') + ".zip", "", std::string(40, 'm') + ".7z", false});
  EXPECT_EQ(42, screen.WhereX());
  EXPECT_EQ("==>", Row(screen, 1, 22).substr(0, 3));
  EXPECT_NE(0, screen.At(3, 1).attr & 0x08) << "high intensity";
  view->ArchiveEnded("-- Virus!", LineEnd::virus);
  EXPECT_NE(0, screen.At(42, 1).attr & 0x80) << "a virus blinks";
  EXPECT_EQ(0, screen.Attribute() & 0x88) << "the attribute is put back";

  view->ArchiveStarted({1, "inner.zip", "", "inner.7z", false});
  EXPECT_EQ(0, screen.At(3, 2).attr & 0x08) << "nested lines are not highlighted";
}

TEST(ScreenViewTest, HeadingsStandOnLinesOfTheirOwn) {
  MemoryScreen screen;
  const auto view = MakeScreenView(screen);
  view->Heading("/data/one", 0, false);
  view->Heading("/data/two", 0, true);
  EXPECT_EQ("/data/one", Row(screen, 1));
  EXPECT_EQ("", Row(screen, 2));
  EXPECT_EQ("/data/two", Row(screen, 3));
  EXPECT_EQ(4, screen.WhereY());
}

// The archives inside an archive show in a window of their own; when it ends,
// the lines under it and the line under way come back, and the outcome
// stands where it belongs.
TEST(ScreenViewTest, ANestedWindowGivesBackTheLinesUnderIt) {
  MemoryScreen screen;
  const auto view = MakeScreenView(screen);
  for (int i = 0; i < 10; ++i) view->Line("before");
  view->ArchiveStarted({0, "outer.zip", "", "outer.7z", false});
  view->NestedStarted();
  view->ArchiveStarted({1, "inner.zip", "", "inner.7z", false});
  view->ArchiveEnded("-- Converted", LineEnd::problem);
  EXPECT_EQ("  inner.zip", Row(screen, 12).substr(0, 11));
  view->NestedEnded();
  view->ArchiveEnded("-- Converted", LineEnd::wentWell);
  EXPECT_EQ("  outer.zip", Row(screen, 11).substr(0, 11));
  EXPECT_EQ("-- Converted", Row(screen, 11, 42));
  EXPECT_EQ("", Row(screen, 12));
  EXPECT_EQ(12, screen.WhereY());
}

// What a program wrote, brought by a worker, stands on lines of its own below
// its archive's line, nested lines' text below theirs, as on a transcript.
TEST(ScreenViewTest, AProgramsTextStandsBelowItsArchivesLine) {
  MemoryScreen screen;
  screen.SetWindow(1, 10, 80, 25);
  const auto view = MakeScreenView(screen);
  view->ArchiveStarted({0, "a.zip", "", "a.7z", false});
  view->ChildWrote("step 1\rstep 2\n  \nlast");
  view->ArchiveEnded("-- Archive is corrupt.", LineEnd::problem);
  EXPECT_EQ("  a.zip", Row(screen, 10).substr(0, 7));
  EXPECT_EQ("-- Archive is corrupt.", Row(screen, 10, 42));
  EXPECT_EQ("    | step 2", Row(screen, 11));
  EXPECT_EQ("    | last", Row(screen, 12));
  view->ArchiveStarted({0, "b.zip", "", "b.7z", false});
  view->ChildWrote("outer\n");
  view->NestedStarted();
  view->ArchiveStarted({1, "in.zip", "", "in.7z", false});
  view->ChildWrote("inner\n");
  view->ArchiveEnded("-- Converted", LineEnd::problem);
  EXPECT_EQ("    | inner", Row(screen, 15));
  view->NestedEnded();
  view->ArchiveEnded("-- Converted", LineEnd::wentWell);
  EXPECT_EQ("  b.zip", Row(screen, 13).substr(0, 7));
  EXPECT_EQ("    | outer", Row(screen, 14));
}

// The list after the summary stays in the scrollback: all of it, or, when a
// log tells of every archive, as much as fits one screen with the summary,
// and the log's name.
TEST(ScreenViewTest, TheListIsWholeUnlessALogTellsTheRest) {
  const struct {
    std::string log;
    std::string lastRow;  ///< the list's last line
  } cases[] = {
      {"", "    p39.zip  -- kept as p39.z!p"},
      // 25 rows: 3 of summary, the title and its blank, the group's heading,
      // "Time:" and the prompt.
      {"/logs/velm.log", "    and 24 more: see the log /logs/velm.log"},
  };
  std::vector<ProblemGroup> problems = {{"archive is corrupt: 40", {}, ""}};
  for (int i = 0; i < 40; ++i) {
    const std::string name = "p" + std::to_string(i);
    problems[0].problems.push_back({name + ".zip", "  -- kept as " + name + ".z!p"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    MemoryScreen screen;
    const auto view = MakeScreenView(screen);
    view->SummaryStarted();
    for (const char* line : {"Converted:       1", "", "Savings:        42 bytes  (0k)"}) {
      view->Line(line);
    }
    view->ProblemList("Not converted:", problems, c.log);
    EXPECT_EQ(c.lastRow, Row(screen, screen.WhereY() - 1));
    if (!c.log.empty()) {
      EXPECT_EQ("    p15.zip  -- kept as p15.z!p", Row(screen, screen.WhereY() - 2));
    }
  }
}

}  // namespace
