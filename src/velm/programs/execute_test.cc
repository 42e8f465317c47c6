/*
 * Tests how a child's program and arguments are built and how its outcome comes back. A fake
 * starter records what it is given, so no child process is started in the ExecuteCommand tests.
 */
#include "velm/programs/execute.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "test_util.h"
#include "velm/programs/test_run.h"

namespace {

// The child's outcome comes back as it was; a start that failed has no return
// code, whatever the starter left there.
TEST(ExecuteCommand, RunsTheChildWithSplitArguments) {
  // `started` is what the fake returns, its first field the EXEC error and its second the return
  // word. `result` and `returnWord` are what ExecuteCommand must give back.
  struct Case {
    ChildOutcome started;
    int16_t result;
    uint16_t returnWord;
  } cases[] = {
      {{0, 3, false}, 0, 3},
      {{0, 0x0100, false}, 0, 0x0100},
      {{2, 7, false, ENOENT}, 2, 0},
      {{8, 0, false, ENOMEM}, 8, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    int starts = 0;
    const ChildStarter start = [&](const std::string&, const std::vector<std::string>& args) {
      ++starts;
      seen = args;
      return c.started;
    };
    ChildOutcome outcome;
    // The double blank collapses and the quotes keep "y z" one argument; /bin/prog is neither a
    // script nor the interpreter, so only splitting applies.
    EXPECT_EQ(ExecuteCommand("/bin/prog", " x  \"y z\"", false, start, &outcome), c.result);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(outcome.returnWord, c.returnWord);
    EXPECT_EQ(seen, (std::vector<std::string>{"x", "y z"}));
  }
}

TEST(ChildArguments, ScriptsAndTheInterpreter) {
  ScopedTempDir dir;
  // With COMSPEC unset the interpreter is /bin/sh, as the expected programs below show; the last
  // test sets it to /bin/dash instead.
  ScopedEnvironment comspec("COMSPEC", std::nullopt);
  WriteFile("plain.sh", "exit 0\n");
  WriteFile("RUN.BAT", "exit 0\n");
  WriteFile("exec.sh", "#!/bin/sh\nexit 0\n");
  // Only exec.sh is executable, so it alone runs as itself, while plain.sh and RUN.BAT go through
  // the interpreter.
  ASSERT_EQ(RunShell("chmod +x exec.sh"), 0);
  struct Case {
    std::string program;
    const char* parameters;
    std::string expectedProgram;
    std::vector<std::string> expected;
  } cases[] = {
      {"plain.sh", " a b", "/bin/sh", {"plain.sh", "a", "b"}},
      {"RUN.BAT", " a", "/bin/sh", {"RUN.BAT", "a"}},
      {"exec.sh", " a", "exec.sh", {"a"}},
      {"/bin/sh", " /C echo \"a b\" >x", "/bin/sh", {"-c", "echo \"a b\" >x"}},
      {"/bin/sh", " /c", "/bin/sh", {"-c", ""}},
      {"/bin/sh", " script.sh x", "/bin/sh", {"script.sh", "x"}},
      {"/usr/bin/arj", " /C x", "/usr/bin/arj", {"/C", "x"}},
  };
  for (Case& c : cases) {
    // ChildArguments may rewrite the program, so each case works on a copy and checks it
    // afterwards.
    std::string program = c.program;
    // The /usr/bin/arj case shows that "/C" passes through untouched for any program but the
    // interpreter.
    EXPECT_EQ(ChildArguments(program, c.parameters), c.expected) << c.program << c.parameters;
    EXPECT_EQ(program, c.expectedProgram);
  }
}

TEST(ExecuteCommand, InterpreterFlagRunsTheWholeLine) {
  ScopedEnvironment comspec("COMSPEC", "/bin/dash");
  std::string program;
  std::vector<std::string> seen;
  const ChildStarter start = [&](const std::string& p, const std::vector<std::string>& args) {
    program = p;
    seen = args;
    return ChildOutcome{};
  };
  ChildOutcome outcome;
  // With useInterpreter the program and parameters are joined into one -c command for the
  // interpreter that COMSPEC names.
  EXPECT_EQ(0, ExecuteCommand("echo", "a b", true, start, &outcome));
  EXPECT_EQ(program, "/bin/dash");
  EXPECT_EQ(seen, (std::vector<std::string>{"-c", "echo a b"}));
}

}  // namespace
