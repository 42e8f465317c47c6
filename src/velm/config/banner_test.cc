/*
 * Checks the banner, the help pages and the countdown on in-memory screens whose Delay calls add
 * up in delayed, so each wait is checked to the millisecond. TimedKeyScreen pushes one key once
 * that count reaches a set time, and records row 24 at the first delay, when the prompt and the
 * first countdown number are both on it. RunHelp turns the ProgramExit that ends the help into its
 * exit code. The Ctrl-C case runs in a child process because the interrupt count it raises lasts
 * for the whole process.
 */
#include "velm/config/banner.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <csignal>
#include <string>

#include "platform/run_error.h"
#include "platform/signals.h"
#include "test_util.h"
#include "velm/config/test_run.h"

namespace {

// Must match the title in banner.cc; the centring check below depends on its length.
constexpr const char* kTitle = "VELM (tm) Version " VELM_VERSION;

// A keyboard on which a key arrives once the program has waited `at`
// milliseconds; remembers the prompt row as the first wait saw it.
class TimedKeyScreen : public RecordingScreen {
 public:
  TimedKeyScreen(long at, int key) : at_(at), key_(key) {}
  void Delay(int milliseconds) override {
    // delayed is 0 only before the first wait, right after the prompt and "10 " were written.
    if (delayed == 0) {
      promptRow = RowText(24);
      // Column 80 holds the prompt's last character.
      promptAttribute = At(80, 24).attr;
    }
    // The clock moves first, so a key due now is pushed after this delay and seen by the next stop
    // check.
    MemoryScreen::Delay(milliseconds);
    // Delays come in 9 ms steps: with a key due at 100 ms, it is pushed once delayed reaches 108.
    if (key_ >= 0 && delayed >= at_) {
      PushKey(key_);
      // Set to -1 so the key is pushed only once.
      key_ = -1;
    }
  }
  std::string promptRow;
  int promptAttribute = 0;

 private:
  long at_;
  int key_;
};

// Runs the help screen; the exit code it ends with, or -1 when it returned.
int RunHelp(Run& run) {
  try {
    ShowHelp(run);
  } catch (const ProgramExit& exit) {
    return static_cast<int>(exit.code);
  }
  // -1 tells a call that returned apart from any exit code.
  return -1;
}

bool Shows(const Screen& screen, const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (screen.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(BannerTest, FrameTitleAndOutputWindow) {
  TestRun test;
  // Text in the future output window must be gone after ShowBanner clears the screen.
  test.screen.WriteAt(1, 12, "old text", 7);
  ShowBanner(test.run);

  const Screen& screen = test.screen;
  // Frame corners and edges: the top corners on row 1, a side on row 3, the bottom right corner
  // and the bottom edge on row 5.
  EXPECT_EQ(U'\u2552', screen.At(1, 1).ch);
  EXPECT_EQ(U'\u2555', screen.At(80, 1).ch);
  EXPECT_EQ(U'\u2502', screen.At(1, 3).ch);
  EXPECT_EQ(U'\u255B', screen.At(80, 5).ch);
  EXPECT_EQ(U'\u2550', screen.At(40, 5).ch);
  EXPECT_EQ(15, screen.At(1, 1).attr);
  // Centred: column 80 div 2 - 22 div 2 + 1.
  EXPECT_EQ(std::string("\u2502") + std::string(28, ' ') + kTitle,
            screen.RowText(2).substr(0, 3 + 28 + 22));
  EXPECT_EQ(15, screen.At(30, 2).attr);
  // The run is not quiet, so the title, and only the title, reaches the transcript.
  EXPECT_EQ(std::vector<std::string>{kTitle}, test.screen.lines);
  EXPECT_FALSE(Shows(screen, "old text"));

  test.screen.Write("first line");
  // The first write after the banner lands at column 1 of row 10, the top of the output window.
  EXPECT_EQ(0u, screen.RowText(10).find("first line"));
}

TEST(BannerTest, HelpKeys) {
  struct Case {
    const char* what;
    long keyAt;  // milliseconds
    int key;     // -1: none
    bool pageTwo;
    long waited;
  };
  // The waits follow the 9 ms steps: 2007 is the first multiple of 9 from 2000, 450 is exactly 50
  // delays, 108 the first multiple from 100, and 9000 is ten steps of 100 delays.
  const Case cases[] = {
      {"a key shows page 2 at once", 2000, 'x', true, 2007},
      {"Escape ends after page 1", 450, kKeyEscape, false, 450},
      {"an extended key is no Escape", 100, kKeyExtended, true, 108},
      {"without a key the count runs out", 0, -1, true, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestRun test;
    TimedKeyScreen screen(c.keyAt, c.key);
    test.run.screen = &screen;
    ShowBanner(test.run);

    // Every way out of the help, Escape included, ends with exit code 0.
    EXPECT_EQ(0, RunHelp(test.run));

    EXPECT_EQ(c.waited, screen.delayed);
    EXPECT_FALSE(screen.KeyPressed()) << "the key is consumed";
    EXPECT_EQ("10 ", screen.promptRow.substr(0, 3));
    // The prompt is right-aligned: "10 ", then 52 blanks, then the prompt at columns 56 to 80.
    EXPECT_EQ(std::string(52, ' ') + "Press any key to continue", screen.promptRow.substr(3));
    EXPECT_EQ(135, screen.promptAttribute);
    EXPECT_FALSE(Shows(screen, "Press any key")) << "the prompt is cleared";
    EXPECT_EQ(c.pageTwo, Shows(screen, "/Dc    Time/Date stamping c = T, L, or O"));
    EXPECT_EQ(1, screen.WhereX());
    if (c.pageTwo) {
      // Page 2 scrolled page 1 up; the cursor ends one row above the prompt's.
      EXPECT_EQ(0u, screen.RowText(8).find("          /N     Convert nested archives"));
      EXPECT_EQ(0u, screen.RowText(11).find("          /R     Recurse subdirectories"));
      // Page 2's 14 lines, written from window row 17, scroll page 1 up 13 rows; the cursor then
      // goes to one row above the prompt's, 17 - 1.
      EXPECT_EQ(16, screen.WhereY());
    } else {
      EXPECT_EQ(0u, screen.RowText(8).find("Syntax:   velm [switches] [path/]filename.ext ..."));
      EXPECT_EQ(0u, screen.RowText(23).find("          /P     Prevent overwriting"));
      EXPECT_EQ(std::string(80, ' '), screen.RowText(24));
      // The cursor stays on the cleared prompt row, window row 17, which is screen row 24.
      EXPECT_EQ(17, screen.WhereY());
    }
    EXPECT_EQ(0u, screen.RowText(2).find("\u2502"));  // the banner stays
  }
}

TEST(BannerTest, CountdownShowsEachNumberInColumnOne) {
  // Remembers the start of row 3 whenever a new step's wait begins.
  class Watching : public MemoryScreen {
   public:
    void Delay(int milliseconds) override {
      // Each step takes 900 ms, so a multiple of 900 marks the start of a step's wait.
      if (delayed % 900 == 0) seen.push_back(RowText(3).substr(0, 2));
      MemoryScreen::Delay(milliseconds);
    }
    std::vector<std::string> seen;
  };
  TestRun test;
  Watching screen;
  // No window is set, so the countdown writes on row 3 of the whole screen.
  screen.GotoXY(1, 3);
  test.run.screen = &screen;
  EXPECT_EQ(0, WaitForKey(test.run, 3));
  EXPECT_EQ((std::vector<std::string>{"3 ", "2 ", "1 "}), screen.seen);
  EXPECT_EQ(1, screen.WhereX());
  // The "\r" after each number leaves the cursor at column 1 of the same row.
  EXPECT_EQ(3, screen.WhereY());
}

TEST(BannerTest, CtrlCEndsTheWaitLikeEscape) {
  // Ctrl-C arrives during the second step of the count.
  class Interrupting : public MemoryScreen {
   public:
    void Delay(int milliseconds) override {
      MemoryScreen::Delay(milliseconds);
      // 990 ms is one full 900 ms step plus ten delays, inside the second step; the test then
      // expects no further delay after the interrupt.
      if (delayed == 990) std::raise(SIGINT);
    }
  };
  // In a process of its own: the interrupt count stays for the whole process.
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        TestRun test;
        Interrupting screen;
        test.run.screen = &screen;
        const bool ended = WaitForKey(test.run, 10) == kKeyEscape && screen.delayed == 990;
        std::_Exit(ended ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BannerTest, PlainScreenPrintsTheWholeHelpWithoutWaiting) {
  ScopedTempDir dir;
  FILE* printed = std::fopen("printed", "w");
  ASSERT_NE(nullptr, printed);
  PrintHelp(printed);
  std::fclose(printed);

  FILE* stream = std::fopen("transcript", "w");
  ASSERT_NE(nullptr, stream);
  {
    std::unique_ptr<Screen> screen = MakePlainScreen(stream);
    TestRun test;
    test.run.screen = screen.get();
    ShowBanner(test.run);
    // On a plain screen ShowHelp writes both pages and ends without waiting.
    EXPECT_EQ(0, RunHelp(test.run));
  }
  std::fclose(stream);

  const std::string help = ReadFile("printed");
  // The two screens, then velm's own options.
  const size_t options = help.find("\nOptions");
  ASSERT_NE(std::string::npos, options);
  const std::string pages = help.substr(0, options);
  // 16 lines of page 1 and 14 of page 2.
  EXPECT_EQ(30, std::count(pages.begin(), pages.end(), '\n'));
  EXPECT_NE(std::string::npos, help.find("  -n, --dry-run   "));
  EXPECT_EQ(0u, help.find("Syntax:   velm [switches]"));
  // Written for this host: its paths, where VELM.CFG is looked for, how it ends.
  EXPECT_EQ(std::string::npos, help.find('\\'));
  EXPECT_EQ(std::string::npos, help.find("d:"));
  EXPECT_EQ(std::string::npos, help.find("expanded"));
  EXPECT_NE(std::string::npos,
            help.find("VELM.CFG is read from the first of: $VELM, the current directory, "));
  EXPECT_NE(std::string::npos, help.find("Exit codes: 0 done"));
  EXPECT_NE(std::string::npos, help.find("9 VELMLOG or\n  VELMJSON cannot be opened,"));
  EXPECT_NE(std::string::npos, help.find("  velm -n /R '*.zip'"));
  EXPECT_NE(std::string::npos, help.find("/P     Prevent overwriting existing archives\n"
                                         "          /R     Recurse subdirectories\n"));
  // The transcript is the title line followed by exactly the two pages, as PrintHelp writes them.
  EXPECT_EQ(std::string(kTitle) + "\n" + pages, ReadFile("transcript"));
}

}  // namespace
