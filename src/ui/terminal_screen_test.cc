#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "platform/signals.h"
#include "test_util.h"
#include "ui/screen.h"

namespace {

// A pseudo-terminal of 80x25 whose slave is the controlling terminal of a
// forked child; the parent reads everything the child draws.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slaveName_ = ptsname(master_);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &size);
    // Held open so that the slave's modes can be read after the child ended.
    slave_ = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return slave_ >= 0; }
  int slave() const { return slave_; }

  /// Runs `child` in a new session on the terminal; `parent` may type keys
  /// meanwhile. Returns the child's exit status, or -1.
  int Run(const std::function<int()>& child, const std::function<void(Pty&)>& parent = {}) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      setsid();
      const int fd = open(slaveName_.c_str(), O_RDWR);  // becomes the controlling terminal
      dup2(fd, 0), dup2(fd, 1), dup2(fd, 2);
      setenv("TERM", "xterm", 1);
      _exit(child());
    }
    if (parent) parent(*this);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) Drain(20);
    Drain(50);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  /// Reads what the child wrote, waiting up to `milliseconds` for more.
  void Drain(int milliseconds) {
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, milliseconds) > 0) {
      char buffer[4096];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      output.append(buffer, static_cast<size_t>(got));
    }
  }
  /// Reads until `text` has appeared.
  bool WaitFor(const std::string& text) {
    return WaitUntil([&] {
      Drain(20);
      return output.find(text) != std::string::npos;
    });
  }
  void Type(const std::string& keys) {
    ssize_t written = write(master_, keys.data(), keys.size());
    (void)written;
  }

  std::string output;

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
};

void Mark(const char* text) {
  ssize_t written = write(1, text, std::strlen(text));
  (void)written;
}

// The modes a program changes and must give back.
bool CookedLike(const termios& before, const termios& after) {
  return before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag &&
         before.c_cc[VMIN] == after.c_cc[VMIN] && before.c_cc[VTIME] == after.c_cc[VTIME];
}

class TerminalScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!pty_.ok()) GTEST_SKIP() << "no pseudo-terminal";
    tcgetattr(pty_.slave(), &before_);
  }
  termios After() {
    termios after{};
    tcgetattr(pty_.slave(), &after);
    return after;
  }
  Pty pty_;
  termios before_{};
};

TEST_F(TerminalScreenTest, AnArchiveLineSendsOnlyWhatChanged) {
  const int status = pty_.Run([] {
    std::unique_ptr<Screen> screen = MakeHostScreen(stderr);
    if (!screen->Interactive()) return 3;
    // Standard output is this terminal too; a file is not.
    FILE* file = std::tmpfile();
    if (!screen->DrawsOn(stdout) || screen->DrawsOn(file)) return 5;
    std::fclose(file);
    screen->ClearScreen();
    screen->DrawFrame(1, 1, 80, 5, 15);
    screen->WriteAt(30, 2, "A TITLE", 15);
    screen->SetWindow(1, 10, 80, 25);
    for (int i = 0; i < 20; ++i) screen->WriteLine("  OLD" + std::to_string(i) + ".ZIP");
    Mark("<<A>>");
    screen->Write("  A.ZIP");
    screen->GotoXY(22, screen->WhereY());
    screen->Write("==>  A.ARJ");
    screen->GotoXY(42, screen->WhereY());
    screen->WriteLine("-- Converted");
    Mark("<<B>>");
    return 0;
  });
  ASSERT_EQ(0, status) << "3: the terminal was not taken; 5: DrawsOn is wrong";
  const size_t a = pty_.output.find("<<A>>");
  const size_t b = pty_.output.find("<<B>>");
  ASSERT_NE(std::string::npos, a);
  ASSERT_NE(std::string::npos, b);
  const std::string line = pty_.output.substr(a + 5, b - a - 5);
  // A redraw of the 16-row window alone would be over 1,280 bytes.
  EXPECT_LT(line.size(), 160u) << line;
  EXPECT_NE(std::string::npos, line.find("-- Converted"));
  EXPECT_NE(std::string::npos, line.find("\x1b[10;25r")) << "the scroll is a scroll region";
  EXPECT_NE(std::string::npos, pty_.output.find("\u2552\u2550\u2550"));
  EXPECT_NE(std::string::npos, pty_.output.find("\x1b[?1049h")) << "the alternate screen";
  EXPECT_TRUE(CookedLike(before_, After()));
}

// The screen goes with the alternate screen; what stays on the normal one is
// the closing text (the summary) or, without one, what the window showed.
TEST_F(TerminalScreenTest, TheClosingTextStaysOnTheNormalScreen) {
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "closing text" : "none");
    pty_.output.clear();
    const int status = pty_.Run([kept] {
      std::unique_ptr<Screen> screen = MakeHostScreen(stderr);
      if (!screen->Interactive()) return 3;
      screen->ClearScreen();
      screen->WriteAt(30, 2, "TITLE", 15);
      screen->SetWindow(1, 10, 80, screen->Height());
      for (int i = 0; i < 30; ++i) screen->WriteLine("  ARCHIVE" + std::to_string(i));
      screen->WriteLine();
      if (kept) screen->KeepClosingText();
      // Longer than the 16 rows of the window when kept.
      for (int i = 0; i < (kept ? 20 : 5); ++i) {
        screen->WriteLine("Summary line " + std::to_string(i));
      }
      screen->Write(" ");
      screen->Shutdown();
      return 0;
    });
    ASSERT_EQ(0, status);
    const size_t left = pty_.output.rfind("\x1b[?1049l");
    ASSERT_NE(std::string::npos, left) << pty_.output;
    const std::string after = pty_.output.substr(left);
    EXPECT_EQ(std::string::npos, after.find("TITLE")) << after;
    // Kept, all of it and nothing before; else the window's rows. Lines end
    // with "\r\n", which the terminal's output processing may widen.
    EXPECT_NE(std::string::npos, after.find("Summary line 0\r")) << after;
    EXPECT_NE(std::string::npos, after.find(kept ? "Summary line 19\r" : "Summary line 4\r"));
    EXPECT_EQ(kept, after.find("ARCHIVE29\r") == std::string::npos) << after;
    EXPECT_EQ(std::string::npos, after.find("ARCHIVE0\r")) << after;
    EXPECT_EQ(std::string::npos, after.find(" \r")) << after;  // no blank-only line
    EXPECT_TRUE(CookedLike(before_, After()));
  }
}

TEST_F(TerminalScreenTest, ModesComeBackWhenTheProgramEndsWithoutShutdown) {
  struct Case {
    const char* what;
    void (*end)();
    int status;
  };
  const Case cases[] = {
      {"exit()", [] { std::exit(0); }, 0},
      // The first request is only recorded; the second one ends the program
      // at once, through the emergency restore.
      {"second SIGTERM", [] { std::raise(SIGTERM), std::raise(SIGTERM); }, 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pty_.output.clear();
    const int status = pty_.Run([&c] {
      InstallSignalHandlers();
      // Never destroyed, and still reachable: the program ends without it.
      static Screen* screen;
      screen = MakeHostScreen(stderr).release();
      if (!screen->Interactive()) return 3;
      screen->ClearScreen();
      c.end();
      return 4;
    });
    ASSERT_EQ(c.status, status);
    EXPECT_TRUE(CookedLike(before_, After()));
    EXPECT_NE(std::string::npos, pty_.output.find("\x1b[?25h"));
  }
}

TEST_F(TerminalScreenTest, AfterAStopTheModesAreTakenAgainAndTheScreenRedrawn) {
  const int status = pty_.Run([] {
    std::unique_ptr<Screen> screen = MakeHostScreen(stderr);
    if (!screen->Interactive()) return 3;
    screen->ClearScreen();
    screen->WriteAt(5, 5, "still here", 7);
    Mark("<<S>>");
    // A session of its own cannot really stop: the handler runs and the
    // program goes on at once, as after "fg".
    std::raise(SIGTSTP);
    termios during{};
    tcgetattr(0, &during);
    if (!(during.c_lflag & ICANON)) return 4;  // the shell must get a cooked terminal
    screen->KeyPressed();
    termios after{};
    tcgetattr(0, &after);
    return (after.c_lflag & ICANON) ? 5 : 0;
  });
  ASSERT_EQ(0, status) << "4: not given back at the stop; 5: not taken again after it";
  const std::string redrawn = pty_.output.substr(pty_.output.find("<<S>>"));
  EXPECT_NE(std::string::npos, redrawn.find("\x1b[2J"));
  EXPECT_NE(std::string::npos, redrawn.find("still here"));
  EXPECT_TRUE(CookedLike(before_, After()));
}

TEST_F(TerminalScreenTest, KeysAreReadRawAndSequencesAsExtended) {
  const int status = pty_.Run(
      [] {
        std::unique_ptr<Screen> screen = MakeHostScreen(stderr);
        if (!screen->Interactive()) return 3;
        Mark("<<R>>");
        for (int i = 0; i < 9; ++i) Mark(("K" + std::to_string(screen->ReadKey()) + ";").c_str());
        return 0;
      },
      [](Pty& pty) {
        ASSERT_TRUE(pty.WaitFor("<<R>>"));
        // Each group arrives on its own, as typed keys do: the next is typed
        // once the keys of the last were read. A sequence may come in two
        // reads, the second a moment after the first (well within the wait
        // for the rest of a sequence).
        const std::pair<const char*, const char*> typed[] = {
            {"\x1b[A", "K0;"},   {"\x1b", "K27;"},         {"x", "K120;"},
            {"\x1bOP", "K0;"},   {"\r", "K13;"},           {"\x1b[15~", "K0;"},
            {"\x1b\x1b", "K27;K27;"}, {"\x1b[1", nullptr}, {";5C", "K0;"},
        };
        std::string read;
        for (const auto& [keys, yields] : typed) {
          pty.Type(keys);
          if (yields == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
          }
          read += yields;
          ASSERT_TRUE(pty.WaitFor(read)) << pty.output;
        }
      });
  ASSERT_EQ(0, status);
  EXPECT_NE(std::string::npos, pty_.output.find("K0;K27;K120;K0;K13;K0;K27;K27;K0;"))
      << pty_.output;
  EXPECT_TRUE(CookedLike(before_, After()));
}

TEST_F(TerminalScreenTest, DumbOrSmallTerminalGivesThePlainScreen) {
  struct Case {
    const char* term;
    unsigned short rows, cols;
  };
  for (const Case& c : {Case{"dumb", 25, 80}, Case{"xterm", 23, 80}, Case{"xterm", 25, 79}}) {
    winsize size{};
    size.ws_row = c.rows;
    size.ws_col = c.cols;
    ioctl(pty_.slave(), TIOCSWINSZ, &size);
    const std::string term = c.term;
    const int status = pty_.Run([&term] {
      setenv("TERM", term.c_str(), 1);
      return MakeHostScreen(stderr)->Interactive() ? 1 : 0;
    });
    EXPECT_EQ(0, status) << c.term << " " << c.rows << "x" << c.cols;
  }
}

TEST_F(TerminalScreenTest, EightyByTwentyFourAndLargerTakeAllRows) {
  for (unsigned short rows : {24, 50}) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = 132;
    ioctl(pty_.slave(), TIOCSWINSZ, &size);
    const int status = pty_.Run([] {
      std::unique_ptr<Screen> screen = MakeHostScreen(stderr);
      return screen->Interactive() ? screen->Height() : 0;
    });
    EXPECT_EQ(rows, status);
  }
}

TEST_F(TerminalScreenTest, PipedStandardOutputGivesThePlainScreen) {
  const int status = pty_.Run([] {
    int fds[2];
    if (pipe(fds) != 0) return 9;
    dup2(fds[1], 1);
    return MakeHostScreen(stderr)->Interactive() ? 1 : 0;
  });
  EXPECT_EQ(0, status);
}

// While a child runs (the whole screen saved), the output window is the
// scroll region; when the screen comes back, the whole terminal is cleared.
TEST_F(TerminalScreenTest, ChildOutputStaysInTheWindowAndIsClearedAfter) {
  const int status = pty_.Run([] {
    std::unique_ptr<Screen> screen = MakeHostScreen(stderr);
    if (!screen->Interactive()) return 3;
    screen->ClearScreen();
    screen->WriteAt(30, 2, "TITLE", 15);
    screen->SetWindow(1, 10, 80, screen->Height());
    screen->WriteLine("before");
    const SavedScreen saved = screen->Save(1, 1, 80, screen->Height());
    screen->WriteLine("echo of the command");
    Mark("<<CHILD>>");
    screen->Restore(saved);
    Mark("<<BACK>>");
    return 0;
  });
  ASSERT_EQ(0, status);
  const size_t child = pty_.output.find("<<CHILD>>");
  const size_t back = pty_.output.find("<<BACK>>");
  ASSERT_NE(std::string::npos, child);
  ASSERT_NE(std::string::npos, back);
  const std::string before = pty_.output.substr(0, child);
  EXPECT_NE(std::string::npos, before.rfind("\x1b[10;25r")) << before;
  const std::string after = pty_.output.substr(child, back - child);
  EXPECT_NE(std::string::npos, after.find("\x1b[r")) << after;
  EXPECT_NE(std::string::npos, after.find("\x1b[2J")) << after;
  EXPECT_NE(std::string::npos, after.find("TITLE")) << after;
}

}  // namespace
