/*
 * Exercises the hook, fix-list and virus-scanner code against real shell scripts written into a
 * temporary directory, with VELM naming its hooks subdirectory so hooks are looked up there. Each
 * test sets up a TestRun (hook entries, configured switches, counters, or the scanner's catalogue
 * entry), calls RunHook, OpenFixList, ListConverted, RunFixer or ScanForViruses, then checks the
 * codes returned, the catalogue in t.run.programs, the files the scripts leave beside themselves
 * and how often a message appears in the log.
 */
#include "velm/programs/hooks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "test_util.h"
#include "velm/config/resolve_settings.h"
#include "velm/programs/test_run.h"

namespace {

class HooksTest : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  TestRun t;
  // Members are built in declaration order, so dir must come before this line that takes its path;
  // a hook named "pre" then resolves to dir/hooks/pre.
  ScopedEnvironment velm{"VELM", dir.path() + "/hooks"};

  /// An executable shell script; returns its path.
  std::string Script(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return std::filesystem::absolute(path).string();
  }

  /// `path` as the scanner found; returns it.
  std::string UseScanner(const std::string& path) {
    // Writing the /V entry straight into the catalogue makes LookedUpScanner return this path, so
    // ScanForViruses runs it with no search and no CRC test.
    t.run.programs[kScannerLine] = {ProgramStatus::found, path};
    return path;
  }

  size_t Count(const std::string& text) {
    const std::string log = t.Log();
    size_t n = 0;
    // The search resumes one character past each hit, so overlapping hits count: "aa" in "aaa"
    // counts 2. The whole log so far is searched.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

TEST_F(HooksTest, PreHookExitCodes) {
  // The script exits with its first argument and the template "%1" puts RunHook's argument there,
  // so the argument picks the exit code; 0 is success and gives the empty HookResult.
  Script("hooks/pre", "exit $1");
  const HookProgram hook{"PRE=", "pre", "%1"};
  EXPECT_EQ(RunHook(t.run, hook, "101").code, 101);
  EXPECT_EQ(t.run.programs.at("PRE=").status, ProgramStatus::found);
  EXPECT_EQ(t.run.programs.at("PRE=").path, dir.path() + "/hooks/pre");
  EXPECT_EQ(hook.program, "pre") << "the configuration is never written";
  EXPECT_EQ(RunHook(t.run, hook, "0").code, 0);
  EXPECT_EQ(RunHook(t.run, hook, "7").exitCode, 7);
}

TEST_F(HooksTest, OnlyTheLowByteCounts) {
  Script("hooks/pre", "exit 0");
  const HookProgram hook{"PRE=", "pre", ""};
  // 101 + 256 is 0x165, whose low byte is 101; 0x0100 has a low byte of 0, so code is 0 even
  // though exitCode keeps the whole word 256.
  const uint16_t words[] = {101 + 256, 0x0100};
  const uint8_t results[] = {101, 0};
  for (int i = 0; i < 2; ++i) {
    // The replaced starter hands back words[i] as the child's outcome, so the return word is the
    // test's choice rather than the script's exit 0.
    t.run.child.startChild = [&, i](const std::string&, const std::vector<std::string>&,
                                    const std::string&, bool,
                                    int) { return ChildOutcome{0, words[i], false}; };
    const HookResult end = RunHook(t.run, hook, "/a.zip");
    EXPECT_EQ(end.code, results[i]);
    EXPECT_EQ(end.exitCode, words[i]);
  }
}

TEST_F(HooksTest, MissingHookIsReportedOnce) {
  const HookProgram hook{"PRE=", "no-such-hook", "%1"};
  EXPECT_EQ(RunHook(t.run, hook, "/a.zip").code, 0);
  EXPECT_EQ(RunHook(t.run, hook, "/b.zip").code, 0);
  EXPECT_EQ(t.run.programs.at("PRE=").status, ProgramStatus::notFound);
  EXPECT_EQ(t.run.programs.at("PRE=").path, "");
  // The second RunHook finds notFound already cached under "PRE=" and returns it without searching
  // or warning again.
  EXPECT_EQ(Count("  * WARNING *  User-defined hook program not found"), 1u);
}

TEST_F(HooksTest, CrcFailureIsReportedOnceAndTheHookNeverRuns) {
  const std::string hookPath = Script("hooks/post", "touch \"$0.ran\"");
  t.run.checksums.nodes.push_back({"POST", 0x1234, {}});
  const HookProgram hook{"POST=", "post", ""};
  EXPECT_EQ(RunHook(t.run, hook, "").code, 0);
  EXPECT_EQ(RunHook(t.run, hook, "").code, 0);
  EXPECT_EQ(t.run.programs.at("POST=").status, ProgramStatus::crcFailed);
  // The failure is reported and the path emptied; the cached crcFailed status keeps the second
  // RunHook from testing again, and it is never reported as "not found".
  EXPECT_EQ(Count("failed its CRC test"), 1u);
  EXPECT_EQ(Count("not found"), 0u);
  EXPECT_FALSE(std::filesystem::exists(hookPath + ".ran"));
}

TEST_F(HooksTest, HookThatCannotStartIsAnInternalError) {
  const HookProgram hook{"PRE=", "gone", ""};
  // An entry marked found for a missing file skips the lookup, so only the start fails: RunHook
  // reports the file's name part with the start result, 2 here.
  t.run.programs["PRE="] = {ProgramStatus::found, dir.path() + "/gone"};
  EXPECT_EQ(RunHook(t.run, hook, "").code, 0);
  EXPECT_EQ(Count("  * ERROR *    Internal error executing gone code 2"), 1u) << t.Log();
}

TEST_F(HooksTest, InterpreterHook) {
  // With COMSPEC unset the hook resolves to /bin/sh, and FindProgram returns before any CRC test,
  // so the SH entry goes unused and nothing is logged.
  ScopedEnvironment comspec("COMSPEC", std::nullopt);
  // The interpreter is never CRC-tested.
  t.run.checksums.nodes.push_back({"SH", 0x1234, {}});
  const HookProgram hook{"PRE=", "%COMSPEC%", "/C test %1 = /a.zip && exit 9"};
  EXPECT_EQ(RunHook(t.run, hook, "/a.zip").code, 9);
  EXPECT_EQ(t.run.programs.at("PRE=").path, "/bin/sh");
  EXPECT_EQ(t.Log(), "");
}

TEST_F(HooksTest, FixerTemplateHasEmptyArgumentMacros) {
  const std::string fixer =
      Script("hooks/fixer", "for a; do printf '%s|' \"$a\"; done > \"$0.seen\"; exit 3");
  ScopedEnvironment fixdir("VELMTEST_FIXDIR", "/fix");
  // RunFixer passes an empty argument, so %1 and the other per-archive macros expand to nothing,
  // while %Z, %% and %VELMTEST_FIXDIR% become ProgramPath(), a lone % and /fix.
  t.run.configured.fixer = {"FIXER=", "fixer",
                            "[%1][%D][%E][%F][%N][%P][%S] %Z %% %VELMTEST_FIXDIR%"};
  t.run.configured.callFixer = true;
  t.run.configured.listConverted = true;
  t.run.stats.converted = 2;
  t.run.stats.corrupted = 1;
  OpenFixList(t.run);
  ASSERT_TRUE(t.run.fixList.IsOpen());
  RunFixer(t.run);
  EXPECT_FALSE(t.run.fixList.IsOpen());
  // The script writes each argument followed by '|', so the seven empty brackets stay one argument
  // before the three separate words.
  EXPECT_EQ(ReadFile(fixer + ".seen"), "[][][][][][][]|" + ProgramPath() + "|%|/fix|");
  EXPECT_EQ(Count("  * ERROR *    fixer returned an error code of 3"), 1u) << t.Log();
}

TEST_F(HooksTest, FixerDoesNotRunWithoutAConvertedArchive) {
  const std::string fixer = Script("hooks/fixer", "touch \"$0.ran\"");
  // Each case hits one of RunFixer's early returns except the last, the only one with callFixer
  // on, Escape not pressed and an archive converted.
  struct Case {
    const char* name;
    bool callFixer;
    uint64_t converted, corrupted;
    bool escape;
    bool runs;
  } cases[] = {
      {"every archive corrupt", true, 0, 2, false, false},
      {"Escape pressed", true, 2, 0, true, false},
      {"/F without /C", false, 2, 0, false, false},
      {"one converted", true, 1, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(fixer + ".ran");
    std::filesystem::remove("FILES.FIX");
    t.run.configured.fixer = {"FIXER=", "fixer", ""};
    t.run.configured.callFixer = c.callFixer;
    t.run.configured.listConverted = true;
    t.run.stats.converted = c.converted;
    t.run.stats.corrupted = c.corrupted;
    t.run.state.escapePressed = c.escape;
    OpenFixList(t.run);
    // The line is written whether or not the fixer runs, and RunFixer closes the list in every
    // case because listConverted is on.
    ListConverted(t.run, "/d/a.zip", "a.arj");
    RunFixer(t.run);
    EXPECT_FALSE(t.run.fixList.IsOpen());
    EXPECT_EQ(ReadFile("FILES.FIX"), "/d/a.zip a.arj\n");
    EXPECT_EQ(std::filesystem::exists(fixer + ".ran"), c.runs);
  }
}

// /C alone makes the list that the fix-up program reads.
TEST_F(HooksTest, TheFixListFollowsTheSettledSettings) {
  ResolveSettings(t.run);
  OpenFixList(t.run);
  EXPECT_FALSE(IsRegularFile("FILES.FIX"));

  TestRun u;
  u.run.configured.callFixer = true;
  WriteFile("FILES.FIX", "stale\n");
  // Only callFixer is configured, yet the settled settings turn the list on, and the stale file is
  // replaced by an empty one.
  ResolveSettings(u.run);
  OpenFixList(u.run);
  EXPECT_TRUE(u.run.fixList.IsOpen());
  EXPECT_EQ("", ReadFile("FILES.FIX"));
}

TEST_F(HooksTest, FixListCreatedEmptyOrRunError) {
  WriteFile("FILES.FIX", "stale\n");
  t.run.configured.listConverted = false;
  OpenFixList(t.run);
  EXPECT_FALSE(t.run.fixList.IsOpen());
  EXPECT_EQ(ReadFile("FILES.FIX"), "stale\n");
  t.run.configured.listConverted = true;
  OpenFixList(t.run);
  ASSERT_TRUE(t.run.fixList.IsOpen());
  EXPECT_EQ(ReadFile("FILES.FIX"), "");
  RunFixer(t.run);

  // A current directory that is gone refuses new files, whatever the rights.
  std::filesystem::create_directory("gone");
  std::filesystem::current_path("gone");
  // Removing the directory by its full path leaves the process inside a directory that no longer
  // exists.
  std::filesystem::remove(dir.path() + "/gone");
  EXPECT_THROW(OpenFixList(t.run), RunError);
}

TEST_F(HooksTest, FindScanner) {
  t.run.configured.virusScan = true;
  {
    ScopedEnvironment scanv("SCANV", dir.path() + "/nowhere");
    ScopedEnvironment path("PATH", dir.path() + "/nowhere");
    EXPECT_FALSE(FindScanner(t.run));
  }
  EXPECT_EQ(LookedUpScanner(t.run).status, ProgramStatus::notFound);
  EXPECT_EQ(Count("  * ERROR *    Could not find SCAN.EXE - virus scanning skipped"), 1u);

  Script("scanner/scan", "exit 0");
  ScopedEnvironment scanv("SCANV", dir.path() + "/scanner");
  // No SCAN.EXE exists, so the lookup falls back to the bare name and finds scanner/scan through
  // SCANV.
  EXPECT_TRUE(FindScanner(t.run));
  EXPECT_EQ(LookedUpScanner(t.run).status, ProgramStatus::found);
  EXPECT_EQ(LookedUpScanner(t.run).path, dir.path() + "/scanner/scan");

  t.run.checksums.nodes.push_back({"SCAN", 0x1234, {}});
  // LookUpScanner looks up again on each call, so the new SCAN checksum now fails the test;
  // FindScanner answers false without another "Could not find" message.
  EXPECT_FALSE(FindScanner(t.run));
  EXPECT_EQ(LookedUpScanner(t.run).status, ProgramStatus::crcFailed);
  EXPECT_EQ(Count("Could not find SCAN.EXE"), 1u);
}

TEST_F(HooksTest, ScannerExitCodes) {
  // The scanner gets the directory as one argument, then the options.
  const std::string scanner = UseScanner(Script("scan", "printf '%s|' \"$@\" > \"$0.seen\"; exit $2"));
  std::filesystem::create_directory("work dir");
  const std::string work = dir.path() + "/work dir";
  struct Case {
    int code;
    const char* message;  ///< nullptr: none
    bool infected;
  } cases[] = {
      {0, nullptr, false},
      {1, nullptr, true},
      {2, "  * ERROR *    SCAN.EXE encountered an execution error.", false},
      {3, nullptr, false},
      {4, "  * WARNING *  Virus scan was aborted at the keyboard.", false},
      {5, "  * ERROR *    Unknown error code returned by SCAN.EXE.", false},
      {255, "  * ERROR *    Unknown error code returned by SCAN.EXE.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::rewind(t.log);
    ASSERT_EQ(ftruncate(fileno(t.log), 0), 0);
    t.run.stats.infected = 0;
    // Case 2 sets scannerFailed; without this reset every later case would return scanFailed
    // without running the script.
    t.run.state.scannerFailed = false;
    t.run.configured.scanOptions = std::to_string(c.code) + " /NOMEM";
    const ArchiveResult result = ScanForViruses(t.run, work);
    EXPECT_EQ(ReadFile(scanner + ".seen"),
              dir.path() + "/work dir|" + std::to_string(c.code) + "|/NOMEM|");
    EXPECT_EQ(t.run.stats.infected, c.infected ? 1u : 0u);
    EXPECT_EQ(result, c.infected     ? ArchiveResult::virusFound
                      : c.code == 2 ? ArchiveResult::scanFailed
                                    : ArchiveResult::ok);
    if (c.message != nullptr) {
      EXPECT_EQ(Count(c.message), 1u) << t.Log();
    } else {
      EXPECT_EQ(t.Log(), "");
    }
  }
  // A scanner that could not work is not run again: every later archive stays as it was.
  t.run.configured.scanOptions = "2 /NOMEM";
  // This call exits 2 and sets scannerFailed; the next returns at once, which the missing .seen
  // file proves.
  EXPECT_EQ(ScanForViruses(t.run, work), ArchiveResult::scanFailed);
  std::filesystem::remove(scanner + ".seen");
  EXPECT_EQ(ScanForViruses(t.run, work), ArchiveResult::scanFailed);
  EXPECT_FALSE(std::filesystem::exists(scanner + ".seen"));
}

// A scan that did not happen never passes the archive: cut short by the time
// limit (its exit code would read 0, "clean"), killed, or never started.
TEST_F(HooksTest, AScanThatDidNotHappenFailsTheArchive) {
  const struct {
    const char* body;
    int timeout;
    const char* why;
  } cases[] = {
      {"sleep 5; exit 0", 1, "was stopped by TIMEOUT="},
      {"kill -9 $$", 0, "was ended by a signal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string scanner = UseScanner(Script("scan", c.body));
    t.run.configured.timeoutSeconds = c.timeout;
    EXPECT_EQ(ScanForViruses(t.run, dir.path()), ArchiveResult::scanFailed);
    EXPECT_EQ(t.run.stats.infected, 0u);
    EXPECT_EQ(Count("  * ERROR *    Virus scanner " + scanner + " " + c.why), 1u)
        << t.Log();
  }
  // Clearing the execute bits makes the start itself fail, giving the "could not be started"
  // reason.
  const std::string scanner = UseScanner(Script("noexec", "exit 0"));
  chmod(scanner.c_str(), 0644);
  EXPECT_EQ(ScanForViruses(t.run, dir.path()), ArchiveResult::scanFailed);
  EXPECT_EQ(Count("  * ERROR *    Virus scanner " + scanner + " could not be started"),
            1u)
      << t.Log();
}

}  // namespace
