/*
 * Tests the quoting convention and RunChild: SplitArguments and QuoteArgument against fixed tables
 * and, with random byte strings, as exact inverses; then real children, mostly /bin/sh, checked
 * for arguments, exec errors, directory, return word, process group, ignored stop signals, input,
 * time limit and interrupts. RunCaptured sends the child's output to a file by redirecting this
 * process's descriptor 1 around the call, since the child inherits that descriptor.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "platform/files.h"
#include "platform/redirect.h"
#include "platform/signals.h"
#include "test_util.h"

namespace {

// For example a"b c"d splits into one argument, ab cd: the quote opens mid-word and keeps its
// blank. "" alone is one empty argument, because the opening quote already starts an argument.
TEST(SplitArgumentsTest, BlanksSeparateQuotesGroup) {
  struct {
    const char* text;
    std::vector<std::string> arguments;
  } cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"a b", {"a", "b"}},
      {"  a\t\tb  ", {"a", "b"}},
      {"\"a b\" c", {"a b", "c"}},
      {"\"\"", {""}},
      {"x \"\" y", {"x", "", "y"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"unterminated quote", {"unterminated quote"}},
      {"C:\\DIR\\X.ZIP", {"C:\\DIR\\X.ZIP"}},
      {"\"\\$HOME \\`id\\`\"", {"$HOME `id`"}},
      {"\\$outside", {"\\$outside"}},
      {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
      {"\"back\\\\slash\"", {"back\\slash"}},
      {"\"lone\\x\"", {"lone\\x"}},
      {"a>b <c", {"a>b", "<c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.arguments, SplitArguments(c.text)) << c.text;
}

// A value stays bare only when it is not empty and holds nothing NeedsQuotes lists. So
// -name_1.2+x=y@z%,:^ stays as it is, while in $HOME;rm the ; forces quotes but only the $ is
// escaped.
TEST(QuoteArgumentTest, QuotesOnlyWhatNeedsIt) {
  struct {
    const char* value;
    const char* quoted;
  } cases[] = {
      {"plain.zip", "plain.zip"}, {"", "\"\""},
      {"a b", "\"a b\""},         {"tab\there", "\"tab\there\""},
      {"say\"x", "\"say\\\"x\""}, {"out>file", "\"out>file\""},
      {"<in", "\"<in\""},         {"C:\\A.ZIP", "\"C:\\\\A.ZIP\""},
      {"a\\ b", "\"a\\\\ b\""},   {"$HOME;rm", "\"\\$HOME;rm\""},
      {"`id`", "\"\\`id\\`\""},     {"it's", "\"it's\""},
      {"a;b|c&d", "\"a;b|c&d\""},   {"*.zip", "\"*.zip\""},
      {"new\nline", "\"new\nline\""}, {"-name_1.2+x=y@z%,:^", "-name_1.2+x=y@z%,:^"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.quoted, QuoteArgument(c.value)) << c.value;
}

TEST(QuoteArgumentTest, SplitUndoesQuoteForAnyBytes) {
  std::mt19937 random(12345);
  // The length is given and '\0' appended so that NUL bytes are drawn too; a C-string conversion
  // would drop them.
  const std::string alphabet = std::string("ab \t\"\\<>%$;'`\n*\x1a\xc3\xa9\xff", 20) + '\0';
  for (int round = 0; round < 5000; ++round) {
    std::string value;
    // Lengths 0 to 11 include the empty value, which must come back through "" as one empty
    // argument.
    size_t length = random() % 12;
    for (size_t i = 0; i < length; ++i) value += alphabet[random() % alphabet.size()];
    std::vector<std::string> expected{value};
    ASSERT_EQ(expected, SplitArguments(QuoteArgument(value))) << "value [" << value << "]";
    // Two quoted values side by side stay two arguments.
    std::vector<std::string> pair{value, value + "x"};
    ASSERT_EQ(pair, SplitArguments(QuoteArgument(value) + " " + QuoteArgument(value + "x")));
  }
}

// Runs `program` with the child's descriptor 1 sent to "out", and returns what it wrote.
std::string RunCaptured(const std::string& program, const std::vector<std::string>& arguments,
                        ChildOutcome* outcome, int timeoutSeconds = 20) {
  // The redirection must surround RunChild because the child inherits this process's descriptor 1;
  // restoring before ReadFile closes the record's file.
  RedirectionRecord record;
  RedirectHandle(1, true, "out", record, false);
  *outcome = RunChild(program, arguments, "", false, timeoutSeconds);
  RestoreHandle(record);
  return ReadFile("out");
}

// A configured shell reads a quoted value as the same single literal word.
TEST(QuoteArgumentTest, ShellReadsQuotedValuesLiterally) {
  ScopedTempDir dir;
  // printf reuses its format for each further argument, so each value prints as one bracketed line
  // unless a shell split, expanded or ran part of it.
  std::string command = "printf '[%s]\\n'";
  std::string expected;
  for (const char* v : {"$(touch pwned)", "`touch pwned`", "a;touch pwned", "it's \"so\"",
                        "back\\slash\\", "*", "~", "#x", "a|b&c", "new\nline", "$HOME",
                        "!x", "{a,b}", "(x)", "\\$\\`"}) {
    command += " " + QuoteArgument(v);
    expected += std::string("[") + v + "]\n";
  }
  ChildOutcome outcome;
  EXPECT_EQ(expected, RunCaptured("/bin/sh", {"-c", command}, &outcome)) << command;
  EXPECT_EQ(0, outcome.returnWord);
  EXPECT_EQ("", ReadFile("pwned"));
}

TEST(RunChildTest, ArgumentsArriveUnchanged) {
  ScopedTempDir dir;
  const std::vector<std::string> values = {"two words", "q\"uote", ";",           "$HOME", "<in",
                                           ">out",      "",        "back\\slash", "`id`",  "*.zip"};
  std::string command;
  for (const std::string& v : values) command += " " + QuoteArgument(v);
  // sh fills $0, so "$@" holds exactly the split values, and the empty one prints as [].
  std::vector<std::string> arguments = {"-c", "printf '[%s]\\n' \"$@\"", "sh"};
  for (const std::string& a : SplitArguments(command)) arguments.push_back(a);
  ChildOutcome outcome;
  std::string output = RunCaptured("/bin/sh", arguments, &outcome);
  std::string expected;
  for (const std::string& v : values) expected += "[" + v + "]\n";
  EXPECT_EQ(0, outcome.execError);
  EXPECT_EQ(0, outcome.returnWord);
  EXPECT_EQ(expected, output);
}

// Nothing runs in any case, so the return word stays 0 and execError alone tells why: 2 for the
// missing path, 5 for a directory or the file left without chmod, 11 for an executable file of no
// known format.
TEST(RunChildTest, ExecErrorsMapToDosCodes) {
  ScopedTempDir dir;
  ASSERT_EQ(0, mkdir("folder", 0777));
  WriteFile("not-executable", "#!/bin/sh\n");
  WriteFile("garbage", "\x01\x02\x03\x04 not a program");
  chmod("garbage", 0755);
  struct {
    std::string program;
    int execError;
  } cases[] = {
      {dir.path() + "/missing", 2},
      {dir.path() + "/folder", 5},
      {dir.path() + "/not-executable", 5},
      {dir.path() + "/garbage", 11},
  };
  for (const auto& c : cases) {
    ChildOutcome outcome = RunChild(c.program, {}, "", false, 0);
    EXPECT_EQ(c.execError, outcome.execError) << c.program;
    EXPECT_EQ(0, outcome.returnWord) << c.program;
  }
}

// The child starts in its own directory (blanks and shell characters in its
// name included); velm's own directory is the same before and after. A
// directory that is not there starts nothing.
TEST(RunChildTest, TheChildStartsInItsDirectoryAndOursStays) {
  ScopedTempDir dir;
  const std::string work = dir.path() + "/it's a $(dir)";
  ASSERT_EQ(0, mkdir(work.c_str(), 0777));
  const std::string ours = CurrentDirectory();
  ChildOutcome outcome = RunChild("/bin/sh", {"-c", "pwd > where"}, work, false, 20);
  EXPECT_EQ(0, outcome.execError);
  EXPECT_EQ(ReadFile(work + "/where"), work + "\n");
  EXPECT_EQ(CurrentDirectory(), ours);

  // A missing directory gives 2, and the absence of ran there or here shows the shell did not run
  // somewhere else instead.
  outcome = RunChild("/bin/sh", {"-c", "touch ran"}, dir.path() + "/missing", false, 20);
  EXPECT_EQ(2, outcome.execError);
  EXPECT_FALSE(IsRegularFile(dir.path() + "/missing/ran"));
  EXPECT_FALSE(IsRegularFile("ran"));
}

TEST(RunChildTest, ReturnWordTellsHowTheChildEnded) {
  // exit 300 keeps only the low 8 bits, 300 − 256 = 44 = 0x2C; INT gives high byte 1, while TERM
  // and KILL both give 2.
  struct {
    const char* script;
    uint16_t returnWord;
  } cases[] = {
      {"exit 0", 0x0000},       {"exit 3", 0x0003},        {"exit 300", 0x002C},
      {"kill -INT $$", 0x0100}, {"kill -TERM $$", 0x0200}, {"kill -KILL $$", 0x0200},
  };
  for (const auto& c : cases) {
    ChildOutcome outcome = RunChild("/bin/sh", {"-c", c.script}, "", false, 20);
    EXPECT_EQ(0, outcome.execError) << c.script;
    EXPECT_EQ(c.returnWord, outcome.returnWord) << c.script;
    EXPECT_FALSE(outcome.timedOut) << c.script;
  }
}

TEST(RunChildTest, ChildHasItsOwnGroupAndNoTerminalInput) {
  ScopedTempDir dir;
  ChildOutcome outcome;
  // Field 5 of /proc/PID/stat is the process group; cat must end at once.
  std::string output = RunCaptured(
      "/bin/sh", {"-c", "cat; set -- $(cat /proc/$$/stat); [ \"$5\" = \"$$\" ] && echo own"},
      &outcome);
  // own is printed only when the shell's process group equals its pid, so it leads its own group;
  // cat ends because inputRedirected false gives it the null device.
  EXPECT_EQ(0, outcome.returnWord);
  EXPECT_EQ("own\n", output);
}

TEST(RunChildTest, ChildCannotBeStoppedByTheTerminal) {
  ScopedTempDir dir;
  ChildOutcome outcome;
  std::string output = RunCaptured("/bin/sh", {"-c", "grep SigIgn /proc/$$/status"}, &outcome);
  ASSERT_EQ(0, outcome.returnWord) << output;
  // SigIgn is a hexadecimal mask in which signal n is bit n − 1, read in base 16 after the colon.
  unsigned long long ignored = std::stoull(output.substr(output.find(':') + 1), nullptr, 16);
  const unsigned long long stops = (1ull << (SIGTTIN - 1)) | (1ull << (SIGTTOU - 1));
  EXPECT_EQ(stops, ignored & stops);
  struct sigaction now {};
  sigaction(SIGTTOU, nullptr, &now);
  EXPECT_EQ(SIG_DFL, now.sa_handler);  // velm's own handling is back as it was
}

TEST(RunChildTest, InputRedirectedReadsTheGivenFile) {
  ScopedTempDir dir;
  WriteFile("in", "line from file\n");
  RedirectionRecord input;
  // Passing true keeps descriptor 0 on in instead of the null device; the records are restored in
  // reverse order.
  RedirectHandle(0, false, "in", input, false);
  RedirectionRecord output;
  RedirectHandle(1, true, "out", output, false);
  ChildOutcome outcome = RunChild("/bin/cat", {}, "", true, 20);
  RestoreHandle(output);
  RestoreHandle(input);
  EXPECT_EQ(0, outcome.returnWord);
  EXPECT_EQ("line from file\n", ReadFile("out"));
}

TEST(RunChildTest, TimeLimitStopsTheWholeGroup) {
  ScopedTempDir dir;
  // The shell ignores TERM, so the grace period ends with KILL for the group.
  ChildOutcome outcome =
      RunChild("/bin/sh", {"-c", "trap '' TERM; sleep 60 & echo $! > pid; wait"}, "", false, 1);
  // The 1-second limit ends in KILL for the group, a signal other than SIGINT, hence 0x0200.
  EXPECT_TRUE(outcome.timedOut);
  EXPECT_EQ(0x0200, outcome.returnWord);
  std::string pid = ReadFile("pid");
  ASSERT_FALSE(pid.empty());
  // The grandchild is gone too (or a zombie waiting for init). A killed process
  // may still be running its exit for a moment.
  const std::string stat = "/proc/" + pid.substr(0, pid.size() - 1) + "/stat";
  std::string state;
  // The wait ends once the stat file reads empty or its state, after the closing parenthesis of
  // the name, is Z.
  EXPECT_TRUE(WaitUntil([&] {
    state = ReadFile(stat);
    return state.empty() || state.find(") Z") != std::string::npos;
  })) << state;
}

TEST(RunChildTest, TwoInterruptsStopTheChild) {
  // EXPECT_EXIT runs the block in its own process, so the handlers and the SIGINTs never reach the
  // test runner; _exit returns the verdict as the exit code.
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        // The presses come once RunChild is waiting for its child.
        std::atomic<bool> waiting = false;
        const WhileChildRuns watch([&waiting] { waiting = true; });
        std::thread presser([&waiting] {
          WaitUntil([&waiting] { return waiting.load(); });
          kill(getpid(), SIGINT);
          // Waiting until the first is counted keeps the two SIGINTs apart; sent back to back they
          // could merge into one pending signal.
          WaitUntil([] { return InterruptCount() >= 1; });
          kill(getpid(), SIGINT);
        });
        ChildOutcome outcome = RunChild("/bin/sleep", {"60"}, "", false, 0);
        presser.join();
        _exit(outcome.returnWord == 0x0200 && !outcome.timedOut && InterruptCount() == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
