/*
 * Tests RunProgram and its helpers with real shell scripts and a fake launcher, inside a scratch
 * folder that is also the working directory. The fixture makes a recording screen the run's
 * screen, view and console. Each test can then check that redirections, descriptors, the working
 * directory and saved screen areas come back after a child ends, including when RunProgram throws
 * ProgramExit. The last two tests check the Memory= figure on its own.
 */
#include "velm/programs/runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/process.h"
#include "platform/run_error.h"
#include "platform/signals.h"
#include "test_util.h"
#include "velm/config/templates.h"
#include "velm/programs/test_run.h"

namespace {

/// Keeps the console text, which the screen restore would otherwise hide,
/// and counts the areas saved and not yet restored.
class RecordingScreen : public MemoryScreen {
 public:
  // Collects console output so the command echo can still be searched after the screen is
  // restored.
  std::string console;
  // Areas saved minus areas restored; 0 after a call means every saved area was put back.
  int away = 0;

 protected:
  void ConsoleText(std::string_view text) override { console += text; }
  void AreaSaved(int, int, int, int) override { ++away; }
  void AreaRestored(int, int, int, int) override { --away; }
};

/// Identity of what descriptor `fd` refers to.
std::pair<dev_t, ino_t> Target(int fd) {
  // Equal device and inode pairs before and after a call show that a descriptor was put back onto
  // the same file.
  struct stat st {};
  fstat(fd, &st);
  return {st.st_dev, st.st_ino};
}

class RunProgramTest : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  TestRun t;
  RecordingScreen screen;

  const std::unique_ptr<RunView> view = MakeScreenView(screen);

  RunProgramTest() {
    t.run.screen = &screen;
    t.run.view = view.get();
    t.run.report.console = &screen;
  }

  /// An executable shell script in the scratch folder; returns its path.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir.path() + "/" + name;
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    // Executable, so the child can be started directly through its #! line.
    chmod(path.c_str(), 0755);
    return path;
  }
};

TEST_F(RunProgramTest, HostileNameReachesTheChildAsOneArgument) {
  const std::string dump = Script("dump", "for a; do printf '%s|' \"$a\"; done > \"$0.seen\"");
  const std::string name = "/x/a b\t\"c\" <d> >e ;f $g `h` 'i' \\j.zip";
  // The expected output shows that %1 becomes the whole name and %F its file part, each as one
  // argument, whatever shell characters they hold.
  EXPECT_FALSE(RunProgram(t.run, dump, ExpandTemplate(name, "-o %1 %F")).Failed());
  EXPECT_EQ(ReadFile(dump + ".seen"), "-o|" + name + "|a b\t\"c\" <d> >e ;f $g `h` 'i' \\j.zip|");
  // No file named d or e appears, so the < and > inside the name were never taken as redirections.
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"dump", "dump.seen"}));
}

TEST_F(RunProgramTest, ExitCodesAndResults) {
  const std::string exitWith = Script("exit-with", "exit $1");
  // Exit codes land in the low byte, while SIGINT gives 0x0100 and SIGKILL 0x0200. A missing
  // program fails to start with 2 and a directory with 5, and exitCode then stays 0.
  struct Case {
    std::string program;
    const char* arguments;
    bool failed;
    int16_t execResult;
    uint16_t exitCode;
  } cases[] = {
      {exitWith, "0", false, 0, 0},
      {exitWith, "3", true, 0, 3},
      {exitWith, "255", true, 0, 255},
      {Script("interrupted", "kill -INT $$"), "", true, 0, 0x0100},
      {Script("killed", "kill -KILL $$"), "", true, 0, 0x0200},
      {dir.path() + "/no-such-program", "", true, 2, 0},
      {dir.path(), "", true, 5, 0},
  };
  WriteFile("not-executable", "#!/bin/sh\nexit 0\n");
  cases[6].program = dir.path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.arguments);
    const ChildResult child = RunProgram(t.run, c.program, c.arguments);
    EXPECT_EQ(child.Failed(), c.failed);
    EXPECT_EQ(child.execResult, c.execResult);
    EXPECT_EQ(child.exitCode, c.exitCode);
  }
  // A file without execute permission also fails to start with 5.
  EXPECT_EQ(RunProgram(t.run, dir.path() + "/not-executable", "").execResult, 5);
}

TEST_F(RunProgramTest, RedirectionsAreAppliedAndUndone) {
  const auto stdoutBefore = Target(1);
  const auto stdinBefore = Target(0);
  WriteFile("in.txt", "line one\nline two\n");
  WriteFile("log.txt", "old\n");
  // Both tokens come out of the arguments and leave the space between them. RunProgram echoes
  // path, a space, then that text, giving "/bin/cat" followed by two spaces, as checked at the
  // end.
  EXPECT_FALSE(RunProgram(t.run, "/bin/cat", "<in.txt >out.txt").Failed());
  EXPECT_EQ(ReadFile("out.txt"), "line one\nline two\n");
  EXPECT_FALSE(RunProgram(t.run, "/bin/echo", "new >>log.txt").Failed());
  EXPECT_EQ(ReadFile("log.txt"), "old\nnew\n");
  // ">>" wins over ">", whose file is not made.
  EXPECT_FALSE(RunProgram(t.run, "/bin/echo", "more >>log.txt >other.txt").Failed());
  EXPECT_EQ(ReadFile("log.txt"), "old\nnew\nmore\n");
  EXPECT_FALSE(std::filesystem::exists("other.txt"));
  // An output that cannot be opened becomes the null device.
  EXPECT_FALSE(RunProgram(t.run, "/bin/echo", "lost >no/such/dir/out.txt").Failed());
  EXPECT_FALSE(std::filesystem::exists("no"));
  // NUL is the null device, not a file of that name.
  EXPECT_FALSE(RunProgram(t.run, "/bin/echo", "gone >NUL").Failed());
  EXPECT_FALSE(std::filesystem::exists("NUL"));
  // After all five calls, stdout and stdin point at the same files as before.
  EXPECT_EQ(Target(1), stdoutBefore);
  EXPECT_EQ(Target(0), stdinBefore);
  // The echo shows the text after its redirections were taken out.
  EXPECT_NE(screen.console.find("\n\n/bin/cat  \n"), std::string::npos) << screen.console;
}

// The tokens still leave the arguments, but no file is opened, so the script sees only a and b.
TEST_F(RunProgramTest, RedirectionOffDropsTheTokens) {
  t.run.configured.redirect = false;
  const std::string dump = Script("dump", "printf '%s|' \"$@\" > \"$0.seen\"");
  EXPECT_FALSE(RunProgram(t.run, dump, "a >out.txt b <in.txt").Failed());
  EXPECT_EQ(ReadFile(dump + ".seen"), "a|b|");
  EXPECT_FALSE(std::filesystem::exists("out.txt"));
}

// Without a < redirection the child reads nothing, so cat ends at once instead of waiting on the
// terminal.
TEST_F(RunProgramTest, ChildInputIsTheNullDeviceUnlessRedirected) {
  const std::string reader = Script("reader", "cat > \"$0.seen\"");
  EXPECT_FALSE(RunProgram(t.run, reader, "").Failed());
  EXPECT_EQ(ReadFile(reader + ".seen"), "");
}

TEST_F(RunProgramTest, ScreenAndDirectoryComeBack) {
  std::filesystem::create_directory("work");
  ASSERT_EQ(chdir("work"), 0);
  screen.WriteAt(1, 12, "before", 7);
  screen.GotoXY(5, 3);
  const std::string wanderer = Script("wanderer", "cd / && echo moved");
  // The script's cd changes only its own process; the working directory, the text at row 12 and
  // the cursor are all checked afterwards.
  EXPECT_FALSE(RunProgram(t.run, wanderer, "x").Failed());
  EXPECT_EQ(std::filesystem::current_path(), dir.path() + "/work");
  EXPECT_EQ(screen.RowText(12).substr(0, 6), "before");
  EXPECT_EQ(screen.WhereX(), 5);
  EXPECT_EQ(screen.WhereY(), 3);
  EXPECT_NE(screen.console.find("\n\n" + wanderer + " x\n"), std::string::npos);
  // "Memory=" is 7 characters and the figure at most 6, filling the 13 columns from index 66.
  EXPECT_EQ(screen.RowText(6).substr(66, 13), "Memory=600000");
}

// The child starts in its directory and a relative redirection names a file
// from there; velm's own directory is never changed, so a child that removes
// its directory leaves velm where it was, with its handles and screen back.
TEST_F(RunProgramTest, TheChildRunsInItsDirectoryAndOursStays) {
  const std::string work = dir.path() + "/work";
  std::filesystem::create_directory(work);
  const auto stdoutBefore = Target(1);
  const std::string remover = Script("remover", "echo \"$PWD\"; rmdir \"$PWD\"");
  screen.GotoXY(5, 3);
  // ">../out.txt" is relative to work, so the file lands in the scratch folder, which survives the
  // rmdir.
  EXPECT_FALSE(RunProgram(t.run, remover, ">../out.txt", work).Failed());
  EXPECT_EQ(ReadFile(dir.path() + "/out.txt"), work + "\n");
  EXPECT_FALSE(std::filesystem::exists(work));
  EXPECT_EQ(std::filesystem::current_path(), dir.path());
  EXPECT_EQ(Target(1), stdoutBefore);
  EXPECT_EQ(0, screen.away);
  EXPECT_EQ(screen.WhereY(), 3);
}

// Lack of memory ends the run; any other failed start fails only this child.
TEST_F(RunProgramTest, NoMemoryForTheChildIsFatal) {
  const std::pair<int, bool> cases[] = {{E2BIG, false}, {ENOENT, false}, {ENOMEM, true}};
  for (const auto& [error, fatal] : cases) {
    SCOPED_TRACE(error);
    t.run.child.startChild = [error](const std::string&, const std::vector<std::string>&,
                                     const std::string&, bool, int) {
      // The last field carries the errno of the failed start; only ENOMEM makes RunProgram throw.
      return ChildOutcome{error == ENOENT ? 2 : 8, 0, false, error};
    };
    const auto stdoutBefore = Target(1);
    bool ended = false;
    try {
      EXPECT_TRUE(RunProgram(t.run, "/bin/prog", "x >out.txt").Failed());
    } catch (const ProgramExit& e) {
      ended = true;
      EXPECT_EQ(e.code, ExitCode::noMemory);
    }
    EXPECT_EQ(ended, fatal);
    // Checked after a throw as well: the redirection and the saved areas are undone by destructors
    // on that path too.
    EXPECT_EQ(Target(1), stdoutBefore);
    EXPECT_EQ(0, screen.away);
    EXPECT_EQ(t.Log().find("Insufficient memory to execute VELM.") != std::string::npos, fatal);
  }
}

TEST_F(RunProgramTest, TimeLimitStopsTheChild) {
  // One second, so sleep 30 is cut off; a timed-out child never counts as a success.
  t.run.configured.timeoutSeconds = 1;
  const std::string sleeper = Script("sleeper", "sleep 30");
  const ChildResult child = RunProgram(t.run, sleeper, "");
  EXPECT_TRUE(child.Failed());
  EXPECT_TRUE(child.timedOut);
  EXPECT_EQ(child.execResult, 0);
  EXPECT_NE(child.exitCode, 0);
  EXPECT_NE(t.Log().find("sleeper did not finish within 1 seconds and was stopped"),
            std::string::npos)
      << t.Log();
}

TEST_F(RunProgramTest, FakeLauncherSeesSplitArgumentsAndInput) {
  std::vector<std::string> seen;
  bool input = false;
  t.run.child.startChild = [&](const std::string&, const std::vector<std::string>& args,
                               const std::string&, bool inputRedirected, int) {
    seen = args;
    input = inputRedirected;
    // The start succeeded, so this return word becomes exitCode unchanged.
    return ChildOutcome{0, 0x0165, false};
  };
  WriteFile("in.txt", "");
  // "<in.txt" is taken out and sets inputRedirected; the rest splits with quotes kept together
  // into -x and "a b".
  EXPECT_EQ(RunProgram(t.run, "/bin/prog", " -x \"a b\" <in.txt").exitCode, 0x0165);
  EXPECT_EQ(seen, (std::vector<std::string>{"-x", "a b"}));
  EXPECT_TRUE(input);
  // Without a screen there is nothing to save or echo; the run is the same.
  t.run.screen = nullptr;
  t.run.view = nullptr;
  // The launcher still returns 0x0165, so this child counts as failed too.
  EXPECT_TRUE(RunProgram(t.run, "/bin/prog", "a").Failed());
  EXPECT_EQ(seen, (std::vector<std::string>{"a"}));
}

TEST_F(RunProgramTest, SignalsEndTheRunOnceEverythingIsBack) {
  // Each EXPECT_EXIT body runs in its own child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each case runs in a process of its own, so the recorded signals stay there.
  const std::pair<std::vector<int>, int> cases[] = {
      {{SIGTERM}, 128 + SIGTERM}, {{SIGHUP}, 128 + SIGHUP}, {{SIGINT, SIGINT}, 128 + SIGINT}};
  // The signals are raised before the child starts, so the ProgramExit thrown at the end of
  // RunProgram carries 128 plus the signal. The body exits with that code only if stdout was
  // restored, and with 1 otherwise. If nothing is thrown it falls through to _Exit(0), which fails
  // the check.
  for (const auto& [signals, code] : cases) {
    EXPECT_EXIT(
        {
          InstallSignalHandlers();
          for (int signal : signals) std::raise(signal);
          const auto stdoutBefore = Target(1);
          try {
            (void)RunProgram(t.run, "/bin/echo", "x >out.txt");
          } catch (const ProgramExit& e) {
            std::_Exit(Target(1) == stdoutBefore ? static_cast<int>(e.code) : 1);
          }
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(code), "");
  }
  // One Ctrl-C is the driver's to handle: the run goes on.
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        std::raise(SIGINT);
        std::_Exit(RunProgram(t.run, "/bin/true", "").Failed() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The figure is tried in bytes, then each larger unit, until it fits 6 characters. For 1000000,
// "1000000" is 7 characters, and 1000000 / 1024 = 976 gives "976K". For 104857599999, two
// divisions give 99999, so the result is "99999M". For 2^50, the last unit gives "1024T".
TEST(MemoryFigure, FinestUnitThatFits) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0"},
      {999999, "999999"},
      {1000000, "976K"},
      {1048576000, "1000M"},
      {104857599999ULL, "99999M"},
      {1ULL << 50, "1024T"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(MemoryFigure(bytes), text) << bytes;
}

// A default Run sets no memory function, so the host figure is shown; it varies, so only its shape
// is checked.
TEST(ShowMemory, HostFigureIsPaddedToThirteenColumns) {
  MemoryScreen screen;
  const std::unique_ptr<RunView> view = MakeScreenView(screen);
  ::Run run;
  run.view = view.get();
  ShowMemory(run);
  const std::string field = screen.RowText(6).substr(66, 13);
  EXPECT_EQ(field.substr(0, 7), "Memory=");
  EXPECT_NE(field[7], ' ');
  EXPECT_EQ(field.find_first_not_of("0123456789KMGT ", 7), std::string::npos) << field;
}

}  // namespace
