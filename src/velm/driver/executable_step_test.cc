/*
 * Tests the walk step that goes through a directory's candidates and hands archives and recognised
 * self-extractors to a handler. SetUp writes six files into "in", registers one ZIP self-extractor
 * signature line with ParseSfxLine, and lists the six names as candidates in a fixed order. Step
 * runs HandleCandidates over them with a handler that records each name (plus ":" and the SFX type
 * when one was found) and fails just the archive named `failing`. The tests vary `level.checkSfx`,
 * the depth and the configuration flags, then check what was handed on, what was shown and which
 * files stayed in place.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/exit_code.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/signals.h"
#include "test_util.h"
#include "velm/config/sfx.h"
#include "velm/config/test_run.h"
#include "velm/driver/replace.h"
#include "velm/driver/walk.h"
#include "velm/work/archive_names.h"

// The walk's executable step: archives and recognised self-extractors go to
// the handler, unknown executables are set aside.
namespace {

/// The executable step over real files, with a handler that records what it
/// was handed.
class ExecutableStep : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("in/a.zip", "PK");
    // b.EXE and d.Com carry the registered signature text and are expected as ZIP self-extractors;
    // c.exe and the last name do not, so they count as unknown executables.
    WriteFile("in/b.EXE", "MZ..PKSFX");
    WriteFile("in/c.exe", "MZ..other");
    WriteFile("in/d.Com", "MZ..PKSFX");
    WriteFile("in/e.zip", "PK");
    // A name with a quote and shell characters; the first test expects it to be reported and set
    // aside under its failed name just like c.exe.
    WriteFile("in/it's a $(x).exe", "MZ");
    ParseSfxLine(t.run, "ZIP 4 PKSFX");
    // The order here is the order the handler sees them in, which is why every expected `handled`
    // list reads a, b, d, e.
    for (const char* name : {"a.zip", "b.EXE", "c.exe", "d.Com", "e.zip", "it's a $(x).exe"}) {
      DirEntry e;
      e.name = name;
      candidates.push_back(e);
    }
  }
  /// The outcome of the step; the handler fails the archive named `failing`.
  ArchiveOutcome Step(const std::string& failing = "") {
    // The handler also checks that every archive arrives with the directory it was found in.
    return HandleCandidates(
        t.run, level, candidates, "in",
        [this, failing](::Run&, const WalkLevel&, const FoundArchive& found) {
          EXPECT_EQ("in", found.dir);
          const std::string& name = found.entry.name;
          handled.push_back(name + (found.sfxType.empty() ? "" : ":" + found.sfxType));
          // With the default empty `failing` no candidate matches, so every handed archive comes
          // back ok.
          return ArchiveOutcome{name == failing ? ArchiveResult::corrupt : ArchiveResult::ok, ""};
        });
  }
  WalkLevel level;
  ScopedTempDir dir;
  TestRun t;
  std::vector<DirEntry> candidates;
  std::vector<std::string> handled;
};

TEST_F(ExecutableStep, TopLevelWithXHandsSfxOnAndSetsUnknownAside) {
  level.checkSfx = true;
  // What another worker (/Jn) is packing right now.
  level.target.extension = "ARJ";
  // The file must survive the step untouched even though its extension matches the level's target.
  WriteFile("in/$VELMTMP.arj", "a worker's");
  EXPECT_EQ(ArchiveResult::unknownSfx, Step().result);
  EXPECT_EQ((std::vector<std::string>{"a.zip", "b.EXE:ZIP", "d.Com:ZIP", "e.zip"}), handled);
  EXPECT_EQ(ReadFile("in/$VELMTMP.arj"), "a worker's");
  EXPECT_NE(std::string::npos,
            t.Shown().find("* ERROR *    Executable is not a known SFX type: c.exe\n"));
  EXPECT_FALSE(IsRegularFile("in/c.exe")) << "the unknown executable is set aside";
  EXPECT_TRUE(IsRegularFile(FailedName(AbsolutePath("in/c.exe"))));
  EXPECT_NE(std::string::npos, t.Shown().find("known SFX type: it's a $(x).exe\n"));
  EXPECT_TRUE(IsRegularFile(FailedName(AbsolutePath("in/it's a $(x).exe"))));
  // Six candidates plus the worker's file: setting aside renames, it never deletes.
  EXPECT_EQ(7u, ListDirectory("in").size()) << "nothing is lost";
}

TEST_F(ExecutableStep, NonSfxIgnorePassesUnknownExecutablesOver) {
  level.checkSfx = true;
  t.run.configured.nonSfxIgnore = true;
  // With non-SFX executables ignored, the overall result stays ok and c.exe is neither reported
  // nor moved.
  EXPECT_EQ(ArchiveResult::ok, Step().result);
  EXPECT_EQ((std::vector<std::string>{"a.zip", "b.EXE:ZIP", "d.Com:ZIP", "e.zip"}), handled);
  EXPECT_EQ("", t.Shown());
  EXPECT_TRUE(IsRegularFile("in/c.exe"));
}

TEST_F(ExecutableStep, WithoutXExecutablesArePassedOver) {
  // `checkSfx` is off by default, so only the two zips are handed on and no executable is even
  // looked at.
  Step();
  EXPECT_EQ((std::vector<std::string>{"a.zip", "e.zip"}), handled);
  EXPECT_EQ("", t.Shown());
  EXPECT_TRUE(IsRegularFile("in/c.exe"));
}

TEST_F(ExecutableStep, NestedSfxBadStopsTheStep) {
  level.checkSfx = true;
  t.run.configured.nestedSfxBad = true;
  level.depth = 1;
  // Inside an archive the first recognised self-extractor (b.EXE) ends the step before it is
  // handed on, and its name comes back in the outcome.
  const ArchiveOutcome outcome = Step();
  EXPECT_EQ((std::vector<std::string>{"a.zip"}), handled);
  EXPECT_EQ(ArchiveResult::nestedSfxFound, outcome.result);
  EXPECT_EQ("b.EXE", outcome.nestedSfxName);
}

TEST_F(ExecutableStep, NestedUnknownIsSilentAndAFailureEndsTheStep) {
  level.checkSfx = true;
  level.depth = 1;
  // At depth 1 an unknown executable is neither reported nor set aside.
  EXPECT_EQ(ArchiveResult::ok, Step().result);
  EXPECT_EQ((std::vector<std::string>{"a.zip", "b.EXE:ZIP", "d.Com:ZIP", "e.zip"}), handled);
  EXPECT_TRUE(IsRegularFile("in/c.exe"));
  EXPECT_EQ("", t.Shown());

  handled.clear();
  // A handler failure on the first candidate ends the step, so nothing after a.zip is handed on.
  EXPECT_EQ(ArchiveResult::corrupt, Step("a.zip").result);
  EXPECT_EQ((std::vector<std::string>{"a.zip"}), handled);
}

TEST_F(ExecutableStep, EscapeStopsHandingOn) {
  t.run.state.escapePressed = true;
  Step();
  EXPECT_TRUE(handled.empty());
}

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
