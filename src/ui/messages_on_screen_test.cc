// The reporter's messages as the screen shows them: the message line, the
// console, the log lines on the screen's own terminal.
#include "common/report/messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/run_error.h"
#include "test_util.h"
#include "ui/screen.h"

namespace {

// The fixed moment every test's clock shows, and the two stamps the tests expect for it: the short
// one heads lines at log level 1, the long one heads lines at log level 2.
constexpr LocalTime kMoment = {2003, 12, 31, 14, 5, 9};
constexpr char kLong[] = "December 31, 2003  14:05:09";
constexpr char kShort[] = "12/31/03  14:05";

/// A reporter writing to a scratch stream, with a memory screen and a fixed clock.
class ReporterTest : public testing::Test {
 protected:
  // The clock is fixed before anything is reported so that every stamp matches kShort or kLong.
  // The scratch stream is owned by stream_, and a failed ASSERT here ends the test before it runs.
  // Setting open by hand stands in for OpenLog, so no test of this fixture reads the environment.
  void SetUp() override {
    SetClockForTests(kMoment);
    stream_.reset(std::tmpfile());
    ASSERT_NE(nullptr, stream_);
    r.console = &screen;
    r.stream = stream_.get();
    r.open = true;
  }
  void TearDown() override { SetClockForTests(LocalTime{}); }

  // Flushes first so that buffered reports reach the file, then reads it from its start:
  // everything written since the last truncation.
  std::string Logged() {
    std::fflush(stream_.get());
    std::rewind(stream_.get());
    std::string text;
    for (int c; (c = std::fgetc(stream_.get())) != EOF;) text += static_cast<char>(c);
    return text;
  }
  // The message line is screen row 8. RowText gives all 80 columns, so expected texts go through
  // Padded.
  std::string MessageLine() { return screen.RowText(8); }

  MemoryScreen screen;
  Reporter r;
  StdioFile stream_;
};

std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// Each level is tried at log levels 0, 1 and 2. The third argument is false only at level 1, so
// the message line is checked both shown and not shown. The expected log is nothing at level 0, a
// short-stamped line at 1, and a long-stamped line plus a blank line at 2.
TEST_F(ReporterTest, LeveledMessagesInEveryLogForm) {
  const struct {
    void (*report)(Reporter&, std::string_view, bool);
    std::string prefix;
  } levels[] = {
      {ReportError, "  * ERROR *    "},
      {ReportWarning, "  * WARNING *  "},
      {ReportDanger, "  * DANGER *   "},
  };
  for (const auto& level : levels) {
    for (uint8_t logLevel : {0, 1, 2}) {
      SCOPED_TRACE(level.prefix + " level " + std::to_string(logLevel));
      // Both the truncation and the rewind are needed: truncating alone leaves the position past
      // the end, and the next write would leave a hole before it.
      ASSERT_EQ(0, ftruncate(fileno(stream_.get()), 0));
      std::rewind(stream_.get());
      r.logLevel = logLevel;
      level.report(r, "disk full", logLevel != 1);
      std::string line = level.prefix + "disk full\n";
      const std::string expected[] = {"", kShort + line, kLong + line + "\n"};
      EXPECT_EQ(expected[logLevel], Logged());
      // Shown only when asked for: the prefix without its leading blanks.
      std::string shown = logLevel != 1 ? level.prefix.substr(2) + "disk full" : "";
      EXPECT_EQ(Padded(shown), MessageLine());
      // Cleared so that the next pass cannot pass on the message of this one.
      screen.ClearScreen();
    }
  }
}

// The text shows trimmed ("  first  " becomes "first"), and the attribute reaches column 80, so
// the padding takes it too. A text of only blanks, or an empty one, leaves the earlier message in
// place. A text of 100 columns is cut to 80 and does not spill into rows 7 or 9.
TEST_F(ReporterTest, MessageLine) {
  r.messageAttribute = 0x7F;
  ShowStatus(r, "  first  ");
  EXPECT_EQ(Padded("first"), MessageLine());
  EXPECT_EQ(0x7F, screen.At(80, 8).attr);
  ShowStatus(r, " \t ");
  ShowStatus(r, "");
  EXPECT_EQ(Padded("first"), MessageLine());
  std::string wide(100, 'w');
  ShowStatus(r, wide);
  EXPECT_EQ(std::string(80, 'w'), MessageLine());
  EXPECT_EQ(Padded(""), screen.RowText(7));
  EXPECT_EQ(Padded(""), screen.RowText(9));
  // An empty text still shows its level and reaches the log.
  r.logLevel = 1;
  ReportError(r, "", true);
  EXPECT_EQ(Padded("* ERROR *"), MessageLine());
  EXPECT_EQ(std::string(kShort) + "  * ERROR *    \n", Logged());
}

// Only the screen cuts: all 300 characters reach the log.
TEST_F(ReporterTest, LongMessagesAreWholeInTheLog) {
  r.logLevel = 1;
  std::string text(300, 'x');
  ReportWarning(r, text, true);
  EXPECT_EQ(std::string(kShort) + "  * WARNING *  " + text + "\n", Logged());
}

// At level 1, LogText and LogTextBlank write nothing but LogRawLine does. At level 2, LogTextBlank
// adds a blank line and LogStampLine writes the long stamp plus a blank line. At level 0, even a
// raw line is dropped.
TEST_F(ReporterTest, PlainLinesOnlyInTheLongForm) {
  r.logLevel = 1;
  LogText(r, "short form", false);
  LogTextBlank(r, "short form", false);
  LogRawLine(r, "raw one");
  r.logLevel = 2;
  LogText(r, "text", true);
  LogTextBlank(r, "block", false);
  LogStampLine(r);
  LogRawLine(r, "raw two");
  r.logLevel = 0;
  LogRawLine(r, "raw none");
  LogText(r, "none", false);
  EXPECT_EQ(std::string("raw one\ntext\nblock\n\n") + kLong + "\n\nraw two\n", Logged());
  EXPECT_EQ(Padded("text"), MessageLine());
}

// The window starts at row 10. The fatal text continues "abc" on its line, then a blank line
// follows. That leaves the window-relative cursor at column 1, row 3 (screen row 12), while the
// log gets the long stamp and a blank line.
TEST_F(ReporterTest, FatalEndsTheRunWithItsCode) {
  r.logLevel = 2;
  screen.SetWindow(1, 10, 80, 25);
  screen.Write("abc");
  try {
    ReportFatal(r, "The CRC data file is corrupt", ExitCode::cannotWork);
    FAIL() << "ReportFatal returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(ExitCode::cannotWork, e.code);
  }
  EXPECT_EQ(std::string(kLong) + "  !! FATAL ERROR !!  The CRC data file is corrupt\n\n", Logged());
  EXPECT_EQ(Padded("abcThe CRC data file is corrupt"), screen.RowText(10));
  EXPECT_EQ(Padded(""), screen.RowText(11));
  EXPECT_EQ(1, screen.WhereX());
  EXPECT_EQ(3, screen.WhereY());
  EXPECT_EQ(Padded(""), MessageLine());  // never on the message line
}

// After 74 dots the cursor is at column 75, so ShowFatal's room is 80 - 75 = 5 and only "01234"
// shows. At column 80 the room is 0 and an empty line is written on window row 5 (screen row 14).
TEST_F(ReporterTest, FatalTextIsCutAtTheRightEdgeOfTheConsole) {
  screen.SetWindow(1, 10, 80, 25);
  screen.Write(std::string(74, '.'));  // cursor at column 75: room for 5
  EXPECT_THROW(ReportFatal(r, "0123456789", ExitCode::noConfiguration), ProgramExit);
  EXPECT_EQ(std::string(74, '.') + "01234 ", screen.RowText(10));
  screen.GotoXY(80, 5);
  EXPECT_THROW(ReportFatal(r, "nothing fits", ExitCode::noConfiguration), ProgramExit);
  EXPECT_EQ(Padded(""), screen.RowText(14).substr(0, 79) + " ");
  EXPECT_EQ("", Logged());  // log level 0: not logged
}

// With no console, both reports still reach the log. At level 1 the fatal line is short-stamped
// and has no blank line after it.
TEST_F(ReporterTest, WithoutScreenOnlyTheLogIsWritten) {
  r.console = nullptr;
  r.logLevel = 1;
  ReportDanger(r, "SCAN found a virus", true);
  EXPECT_THROW(ReportFatal(r, "gone", ExitCode::noMemory), ProgramExit);
  EXPECT_EQ(std::string(kShort) + "  * DANGER *   SCAN found a virus\n" + kShort +
                "  !! FATAL ERROR !!  gone\n",
            Logged());
}

// Every write to /dev/full fails. Without a buffer, the failure shows at the report's own write
// rather than at a later flush, and it surfaces as a RunError with code 101.
TEST_F(ReporterTest, FailedLogWriteIsARunTimeError) {
  FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  std::setvbuf(full, nullptr, _IONBF, 0);
  r.stream = full;
  r.logLevel = 1;
  try {
    ReportError(r, "lost", false);
    ADD_FAILURE() << "no run-time error";
  } catch (const RunError& e) {
    EXPECT_EQ(101, e.code);
  }
  std::fclose(full);
}

// An empty VELMLOG gives standard output with no file of its own, and it sets the log level back
// to 0 even though 2 was set before.
TEST(OpenLogTest, UnsetNameMeansStandardOutput) {
  ScopedEnvironment env("VELMLOG", "");
  Reporter r;
  r.logLevel = 2;
  OpenLog(r);
  EXPECT_EQ(stdout, r.stream);
  EXPECT_TRUE(r.open);
  EXPECT_FALSE(r.file.IsOpen());
  EXPECT_EQ(0, r.logLevel);
  EXPECT_EQ(0, CloseLog(r));
}

// The directory does not exist, so OpenLog leaves the log closed. Later reports at level 2 write
// nothing, CloseLog still returns 0, and no file appears.
TEST(OpenLogTest, UnusableNameDisablesTheLogForTheRun) {
  ScopedTempDir dir;
  ScopedEnvironment env("VELMLOG", dir.path() + "/missing/velm.log");
  MemoryScreen screen;
  Reporter r;
  r.console = &screen;
  OpenLog(r);
  EXPECT_FALSE(r.open);
  EXPECT_EQ(Padded(""), screen.RowText(8));  // the banner would clear it
  ShowLogProblem(r);
  EXPECT_EQ(Padded("** ERROR ** couldn't open/create the log file."), screen.RowText(8));
  r.logLevel = 2;  // as /L would set it later
  ReportError(r, "not logged", false);
  LogStampLine(r);
  EXPECT_EQ(0, CloseLog(r));
  EXPECT_EQ((std::vector<std::string>{}), ListDirectory(dir.path()));
}

// Only the last 128 bytes are searched, and the cut falls at the first Ctrl-Z among them. In 300
// y's + Ctrl-Z + 127 z's (428 bytes), the Ctrl-Z at offset 300 is the first of the last 128 bytes,
// so the file is cut there. In Ctrl-Z + 200 x's (201 bytes), the search starts at offset 73 and
// finds nothing.
TEST(OpenLogTest, AppendsAfterCuttingAtCtrlZ) {
  ScopedTempDir dir;
  const struct {
    std::string before;
    std::string kept;
  } cases[] = {
      {"old\r\n\x1A\x1A", "old\r\n"},
      {"a\x1A" "b\x1A" "c", "a"},
      {"no mark\n", "no mark\n"},
      // A Ctrl-Z further back than the last 128 bytes belongs to the text.
      {"\x1A" + std::string(200, 'x'), "\x1A" + std::string(200, 'x')},
      {std::string(300, 'y') + "\x1A" + std::string(127, 'z'), std::string(300, 'y')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept.substr(0, 10));
    WriteFile("velm.log", c.before);
    ScopedEnvironment env("VELMLOG", "velm.log");
    Reporter r;
    OpenLog(r);
    ASSERT_TRUE(r.open);
    r.logLevel = 2;
    LogText(r, "new", false);
    EXPECT_EQ(0, CloseLog(r));
    EXPECT_EQ(c.kept + "new\n", ReadFile("velm.log"));
  }
}

// A new log is written through r.file, not through a stream, and it stays empty when nothing is
// logged.
TEST(OpenLogTest, CreatesAMissingLogAndWritesNoHeader) {
  ScopedTempDir dir;
  ScopedEnvironment env("VELMLOG", "fresh.log");
  Reporter r;
  OpenLog(r);
  EXPECT_TRUE(r.open);
  EXPECT_TRUE(r.file.IsOpen());
  EXPECT_EQ(nullptr, r.stream);
  EXPECT_EQ(0, CloseLog(r));
  EXPECT_EQ("", ReadFile("fresh.log"));
  EXPECT_EQ((std::vector<std::string>{"fresh.log"}), ListDirectory(dir.path()));
}

}  // namespace
