/*
 * Drives ExitCleanup and the run-error texts against real directories in a temporary start
 * directory. The fixture points the run's screen, view and console at an in-memory screen, so the
 * line ReportRunError writes can be read back row by row. MakeWork creates marked work
 * subdirectories as the pipeline does and records each, with its lock, in run.workDirectories.
 * Each test then checks what survives: work this run made or an ended run left is removed, while a
 * user's unmarked directory, a live process's work and other shards' marks stay.
 */
#include "velm/exit/cleanup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/work_mark.h"
#include "test_util.h"
#include "ui/run_view.h"
#include "ui/screen.h"

namespace fs = std::filesystem;

namespace {

struct CleanupFixture : ::testing::Test {
  CleanupFixture() {
    run.screen = &screen;
    run.view = view.get();
    run.report.console = &screen;
    run.state.startDirectory = dir.path();
  }
  // A work subdirectory as the pipeline makes it.
  std::string MakeWork(const std::string& parent) {
    const std::string path = parent + "/Z.I_P";
    WorkLock lock;
    EXPECT_EQ(MakeMarkedDirectory(path, lock), 0);
    // Moving the lock into run.workDirectories keeps the directory held as this run's own until
    // cleanup removes it.
    run.workDirectories.push_back({path, std::move(lock)});
    return path;
  }
  std::string ScreenText() const {
    std::string text;
    for (int row = 1; row <= screen.Height(); ++row) text += screen.RowText(row) + "\n";
    return text;
  }
  ScopedTempDir dir;
  MemoryScreen screen;
  const std::unique_ptr<RunView> view = MakeScreenView(screen);
  ::Run run;
};

TEST_F(CleanupFixture, RemovesNestedWorkDirectoriesInnermostFirst) {
  const std::string outer = MakeWork(dir.path());
  const std::string inner = MakeWork(outer);
  // A hidden file, a read-only file and a nested subdirectory inside the inner directory: all must
  // be cleared before the outer directory can be removed.
  WriteFile(outer + "/a.txt", "a");
  WriteFile(inner + "/b.txt", "b");
  WriteFile(inner + "/.hidden", "h");
  WriteFile(inner + "/sub/c.txt", "c");
  EXPECT_EQ(0, SetAttributes(inner + "/b.txt", kAttrReadOnly));

  ExitCleanup(run);

  EXPECT_FALSE(fs::exists(outer));
  // Cleanup must leave the process in the start directory.
  EXPECT_EQ(CurrentDirectory(), dir.path());
  EXPECT_TRUE(run.workDirectories.empty());
}

TEST_F(CleanupFixture, LeavesAUsersDirectoryOfTheSameNameAlone) {
  const std::string users = dir.path() + "/Z.I_P";
  WriteFile(users + "/keep.txt", "mine");

  ExitCleanup(run);

  EXPECT_EQ(ReadFile(users + "/keep.txt"), "mine");
  EXPECT_EQ(CurrentDirectory(), dir.path());
}

TEST_F(CleanupFixture, RemovesAMarkedLeftoverOfAnEarlierRun) {
  const std::string leftover = dir.path() + "/Z.I_P";
  {
    WorkLock lock;  // let go, as by a run that ended
    ASSERT_EQ(MakeMarkedDirectory(leftover, lock), 0);
  }
  WriteFile(leftover + "/old.txt", "x");

  // With no entry in run.workDirectories, cleanup must first take the leftover's lock, which it
  // can because no process holds it any more.
  ExitCleanup(run);

  EXPECT_FALSE(fs::exists(leftover));
}

TEST_F(CleanupFixture, LeavesTheWorkOfAnotherLiveRunAlone) {
  const std::string other = dir.path() + "/Z.I_P";
  // The child holds the mark's lock until it is killed; the file "marked" tells the parent that
  // the directory exists, so the parent's checks never run before the child has set it up.
  const pid_t child = fork();
  if (child == 0) {
    WorkLock lock;
    if (MakeMarkedDirectory(other, lock) != 0) _exit(1);
    WriteFile(dir.path() + "/marked", "");
    pause();
    _exit(0);
  }
  if (!WaitForFile(dir.path() + "/marked")) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    FAIL() << "the child did not mark its directory";
  }
  ASSERT_TRUE(IsMarkedWorkDirectory(other));
  WriteFile(other + "/busy.txt", "in use");

  // The child still holds the lock, so cleanup skips this directory.
  ExitCleanup(run);
  EXPECT_EQ(ReadFile(other + "/busy.txt"), "in use");

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // With the child gone, nothing holds the lock, and the same directory now counts as a leftover.
  ExitCleanup(run);
  EXPECT_FALSE(fs::exists(other)) << "once its run is gone it is a leftover";
}

// Shards started in one directory: the mark another shard has just created
// is still empty, and only its own run may judge it.
TEST_F(CleanupFixture, LeavesTheWorkOfOtherShardsAlone) {
  // The two empty marks differ only in their stems; the shard settings decide which stem
  // IsWorkNameOfThisKind accepts.
  run.configured.shardIndex = 0;
  run.configured.shardCount = 3;
  WriteFile(dir.path() + "/Z201.I_P.VELM", "");
  WriteFile(dir.path() + "/Z101.I_P.VELM", "");
  ExitCleanup(run);
  EXPECT_TRUE(fs::exists(dir.path() + "/Z201.I_P.VELM")) << "another shard's mark was dropped";
  EXPECT_FALSE(fs::exists(dir.path() + "/Z101.I_P.VELM")) << "its own kind's leftover stays";
}

TEST_F(CleanupFixture, EmptiesReadOnlySubdirectories) {
  const std::string work = MakeWork(dir.path());
  WriteFile(work + "/locked/inner.txt", "x");
  ASSERT_EQ(SetAttributes(work + "/locked", kAttrReadOnly), 0);
  ExitCleanup(run);
  EXPECT_FALSE(fs::exists(work));
}

TEST_F(CleanupFixture, RemovesWorkDirectoriesMadeElsewhere) {
  const std::string work = dir.path() + "/work";
  ASSERT_EQ(MakeDirectory(work), 0);
  const std::string made = MakeWork(work);
  WriteFile(made + "/f", "f");
  ExitCleanup(run);
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::exists(work));
}

// A log that loses its last lines on closing is a disk write error, in a dry
// run too, and names the host's reason; the work subdirectories go first.
TEST_F(CleanupFixture, AnUnclosedLogIsReportedWithTheHostsWords) {
  for (const bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun ? "dry run" : "run");
    const std::string work = MakeWork(dir.path());
    // The write to /dev/full is buffered and succeeds; only the flush on closing fails, with
    // ENOSPC.
    StdioFile full{std::fopen("/dev/full", "w")};
    ASSERT_NE(full.get(), nullptr);
    ASSERT_NE(std::fputs("the last line\n", full.get()), EOF);
    run.report.stream = full.get();
    run.report.open = true;
    run.configured.dryRun = dryRun;
    try {
      ExitCleanup(run);
      ADD_FAILURE() << "no RunError";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code, kDosWriteError);
      EXPECT_EQ(error.hostError, ENOSPC);
      EXPECT_NE(std::string(error.what()).find("closing the log"), std::string::npos);
      EXPECT_NE(std::string(error.what()).find(std::strerror(ENOSPC)), std::string::npos);
    }
    // A dry run skips removing work directories but still reports the unclosed log, so the
    // directory survives only in the dry run.
    EXPECT_EQ(fs::exists(work), dryRun);
    if (dryRun) {
      // A real clean-up afterwards removes what the dry run left.
      run.configured.dryRun = false;
      ExitCleanup(run);
    }
  }
}

TEST_F(CleanupFixture, RunErrorReportUsesTheTableAsItStands) {
  // An unlisted number such as 1 gives an empty text, which ReportRunError replaces with "Unknown
  // error".
  EXPECT_EQ(RunErrorText(206), "Floationg point underflow");
  EXPECT_EQ(RunErrorText(2), "File not found");
  EXPECT_EQ(RunErrorText(1), "");
  // Segment and offset print as four upper-case hex digits, so 0x1A2B gives 1A2B and 0x10 gives
  // 0010.
  ReportRunError(run, 206, 0x1A2B, 0x003C);
  EXPECT_NE(ScreenText().find("ERROR #206:  Floationg point underflow at 1A2B:003C"),
            std::string::npos);
  ReportRunError(run, 1, 0, 0x10);
  EXPECT_NE(ScreenText().find("ERROR #1:  Unknown error at 0000:0010"), std::string::npos);
}

}  // namespace
