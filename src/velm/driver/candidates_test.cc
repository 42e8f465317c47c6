/*
 * Runs HandleCandidates over six real files in "in", using a handler that records each name it
 * gets and, for recognised executables, the SFX type. The SFX line recognises b.EXE and d.Com as
 * ZIP and leaves c.exe and the name with quotes unrecognised, as the expectations show. Tests vary
 * the checkSfx, nonSfxIgnore and nestedSfxBad settings, the nesting depth, the Escape flag and the
 * signal state.
 */
#include "velm/driver/candidates.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/signals.h"
#include "test_util.h"
#include "velm/config/sfx.h"
#include "velm/config/test_run.h"
#include "velm/driver/replace.h"

namespace {

/// The executable step over real files, with a handler that records what it
/// was handed.
class ExecutableStep : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("in/a.zip", "PK");
    WriteFile("in/b.EXE", "MZ..PKSFX");
    WriteFile("in/c.exe", "MZ..other");
    WriteFile("in/d.Com", "MZ..PKSFX");
    WriteFile("in/e.zip", "PK");
    // A name with a quote, spaces and "$(x)" must go through the unknown-executable path like any
    // other name.
    WriteFile("in/it's a $(x).exe", "MZ");
    ParseSfxLine(t.run, "ZIP 4 PKSFX");
    for (const char* name : {"a.zip", "b.EXE", "c.exe", "d.Com", "e.zip", "it's a $(x).exe"}) {
      DirEntry e;
      e.name = name;
      candidates.push_back(e);
    }
  }
  // The handler checks that the directory is passed through unchanged and records "name:type" when
  // sfxFound is set.
  void Step() {
    HandleCandidates(t.run, candidates, "in",
                     [this](::Run& r, const DirEntry& e, const std::string& d) {
                       EXPECT_EQ("in", d);
                       handled.push_back(e.name + (r.state.sfxFound ? ":" + r.state.sfxType : ""));
                     });
  }
  ScopedTempDir dir;
  TestRun t;
  std::vector<DirEntry> candidates;
  std::vector<std::string> handled;
};

// At the top level with checkSfx, each unknown executable is reported and moved to its FailedName,
// and the result stays unknownSfx.
TEST_F(ExecutableStep, TopLevelWithXHandsSfxOnAndSetsUnknownAside) {
  t.run.settings.checkSfx = true;
  Step();
  EXPECT_EQ((std::vector<std::string>{"a.zip", "b.EXE:ZIP", "d.Com:ZIP", "e.zip"}), handled);
  EXPECT_EQ(ArchiveResult::unknownSfx, t.run.state.archiveResult);
  EXPECT_NE(std::string::npos,
            t.Shown().find("* ERROR *    Executable is not a known SFX type: c.exe\n"));
  EXPECT_FALSE(IsRegularFile("in/c.exe")) << "the unknown executable is set aside";
  EXPECT_TRUE(IsRegularFile(FailedName(AbsolutePath("in/c.exe"))));
  EXPECT_NE(std::string::npos, t.Shown().find("known SFX type: it's a $(x).exe\n"));
  EXPECT_TRUE(IsRegularFile(FailedName(AbsolutePath("in/it's a $(x).exe"))));
  // The directory still holds six entries, because the two unknown executables were renamed, not
  // deleted.
  EXPECT_EQ(6u, ListDirectory("in").size()) << "nothing is lost";
}

TEST_F(ExecutableStep, NonSfxIgnorePassesUnknownExecutablesOver) {
  t.run.settings.checkSfx = true;
  t.run.settings.nonSfxIgnore = true;
  Step();
  EXPECT_EQ((std::vector<std::string>{"a.zip", "b.EXE:ZIP", "d.Com:ZIP", "e.zip"}), handled);
  EXPECT_EQ(ArchiveResult::ok, t.run.state.archiveResult);
  EXPECT_EQ("", t.Shown());
  EXPECT_TRUE(IsRegularFile("in/c.exe"));
}

// Without checkSfx, recognised executables are not handed on either; they fall through to the
// silent skip.
TEST_F(ExecutableStep, WithoutXExecutablesArePassedOver) {
  Step();
  EXPECT_EQ((std::vector<std::string>{"a.zip", "e.zip"}), handled);
  EXPECT_EQ("", t.Shown());
  EXPECT_TRUE(IsRegularFile("in/c.exe"));
}

// At depth 1, b.EXE is recorded as the nested SFX, and its result stops the loop before d.Com and
// e.zip.
TEST_F(ExecutableStep, NestedSfxBadStopsTheStep) {
  t.run.settings.checkSfx = true;
  t.run.settings.nestedSfxBad = true;
  t.run.state.nestDepth = 1;
  Step();
  EXPECT_EQ((std::vector<std::string>{"a.zip"}), handled);
  EXPECT_EQ(ArchiveResult::nestedSfxFound, t.run.state.archiveResult);
  EXPECT_EQ("b.EXE", t.run.state.nestedSfxName);
}

// The first run shows unknown executables skipped without a message at depth 1. The second run
// begins with a failed result, so the loop breaks before the first candidate.
TEST_F(ExecutableStep, NestedUnknownIsSilentAndAFailureEndsTheStep) {
  t.run.settings.checkSfx = true;
  t.run.state.nestDepth = 1;
  Step();
  EXPECT_EQ((std::vector<std::string>{"a.zip", "b.EXE:ZIP", "d.Com:ZIP", "e.zip"}), handled);
  EXPECT_TRUE(IsRegularFile("in/c.exe"));
  EXPECT_EQ("", t.Shown());

  handled.clear();
  t.run.state.archiveResult = ArchiveResult::corrupt;
  Step();
  EXPECT_TRUE(handled.empty());
}

TEST_F(ExecutableStep, EscapeStopsHandingOn) {
  t.run.state.escapePressed = true;
  Step();
  EXPECT_TRUE(handled.empty());
}

// SIGTERM is raised before Step, so EndRunIfSignalled must throw ProgramExit with the signal's
// exit code before any candidate is handled. Exit 0 means both held; exit 2 means nothing was
// thrown.
TEST_F(ExecutableStep, TerminationEndsTheRunBeforeTheNextArchive) {
  // In a process of its own: the signal flags stay for the whole process.
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        std::raise(SIGTERM);
        try {
          Step();
        } catch (const ProgramExit& exit) {
          _exit(exit.code == SignalExitCode(SIGTERM) && handled.empty() ? 0 : 1);
        }
        _exit(2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
