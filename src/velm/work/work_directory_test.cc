/*
 * Tests the work-subdirectory helpers. They cover the names each worker and shard gets, and which
 * of those names a run may treat as its own. They check where the top-level work directory stands,
 * and that ClearTreeOrFail empties read-only trees without following links. They check that made
 * directories are recorded in the run and removed last-made first. The file-system tests work
 * inside a ScopedTempDir that is also the current directory, so relative paths such as "Z.I_P"
 * land there.
 */
#include "velm/work/work_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "test_util.h"

namespace {

TEST(WorkDirectoryTest, NamesOfEveryWorkerAndShardAreKnown) {
  Settings sharded;
  sharded.shardIndex = 3;
  sharded.shardCount = 4;
  for (int slot : {0, 1, 7, 42}) {
    EXPECT_TRUE(IsWorkName(WorkName(Settings{}, slot)));
    EXPECT_TRUE(IsWorkName(WorkName(sharded, slot)));
  }
  EXPECT_EQ("Z.I_P", WorkName(Settings{}, 0));
  // Shard 3 numbers its slots from (3 + 1) * 100 = 400, so slot 0 is Z400.I_P rather than Z.I_P,
  // and slot 42 is Z442.I_P.
  EXPECT_EQ("Z400.I_P", WorkName(sharded, 0));
  EXPECT_EQ("Z442.I_P", WorkName(sharded, 42));
  // Each name fails one check of IsWorkName: something after ".I_P", a letter after "Z", a
  // five-character name, lower case, or the dot right after "Z", or a non-digit before the dot.
  for (const char* name : {"Z1.I_P.VELM", "ZA.I_P", "Z1.I_", "Z.I_P.VELM", "z.i_p", "Z1x.I_P"}) {
    EXPECT_FALSE(IsWorkName(name)) << name;
  }
  // Each run clears only the leftovers of its own kind of run.
  for (int slot : {1, 7, 42, 99}) {
    EXPECT_TRUE(IsWorkNameOfThisKind(Settings{}, WorkName(Settings{}, slot)));
    EXPECT_TRUE(IsWorkNameOfThisKind(sharded, WorkName(sharded, slot)));
    // Unsharded runs own the numbers 0 to 99 and shard 3 owns 400 to 499, so neither range takes
    // in the other's names.
    EXPECT_FALSE(IsWorkNameOfThisKind(Settings{}, WorkName(sharded, slot)));
    EXPECT_FALSE(IsWorkNameOfThisKind(sharded, WorkName(Settings{}, slot)));
  }
  Settings otherShard = sharded;
  otherShard.shardIndex = 2;
  EXPECT_FALSE(IsWorkNameOfThisKind(sharded, WorkName(otherShard, 1)));
  EXPECT_FALSE(IsWorkNameOfThisKind(sharded, "ZA.I_P"));
  // Thirty digits are refused by the nine-digit limit before any conversion to a number is tried.
  EXPECT_FALSE(IsWorkNameOfThisKind(Settings{}, "Z" + std::string(30, '9') + ".I_P"));
}

// The conversion and the clean-up at exit must look for the top-level work
// subdirectory in the same place.
TEST(WorkDirectoryTest, TheTopLevelOneStandsInWorkdriveElseTheStartDirectory) {
  const struct {
    const char* workDrive;
    const char* parent;
  } cases[] = {
      {"", "/start"},
      {"/scratch/velm", "/scratch/velm"},
      {"tmp/work", "/start/tmp/work"},
  };
  for (const auto& c : cases) {
    ::Run run;
    run.state.startDirectory = "/start";
    run.configured.workDirectory = c.workDrive;
    EXPECT_EQ(c.parent, TopWorkParent(run)) << c.workDrive;
    // WorkDrive stays empty when nothing is set, while TopWorkParent still falls back to "/start".
    EXPECT_EQ(*c.workDrive ? c.parent : "", WorkDrive(run.configured, "/start")) << c.workDrive;
  }
}

TEST(WorkDirectoryTest, ClearTreeEmptiesReadOnlyDirectoriesAndNeverFollowsLinks) {
  ScopedTempDir temp;
  WriteFile("tree/a/b/c.txt", "c");
  WriteFile("tree/.hidden", "h");
  chmod("tree/a/b/c.txt", 0444);
  // With mode 0555 on b, c.txt cannot be unlinked while the directory stays unwritable, yet the
  // tree is expected to end empty.
  chmod("tree/a/b", 0555);
  WriteFile("victim/v.txt", "v");
  // The link leads out of the tree; the last check shows that the file behind it survives.
  ASSERT_EQ(symlink("../victim", "tree/link"), 0);
  ClearTreeOrFail(temp.path() + "/tree");
  EXPECT_TRUE(ListDirectory("tree").empty());
  EXPECT_EQ(ReadFile("victim/v.txt"), "v");
}

TEST(WorkDirectoryTest, MadeOnesAreRecordedAndRemovedInnermostFirst) {
  ScopedTempDir temp;
  ::Run run;
  const std::string outer = MakeWorkDirectory(run, "Z.I_P");
  ASSERT_EQ(temp.path() + "/Z.I_P", outer);
  // RemoveWorkDirectory uses the lock of the last recorded directory, so the inner one, made
  // second, must be removed first.
  const std::string inner = MakeWorkDirectory(run, outer + "/Z.I_P");
  ASSERT_FALSE(inner.empty());
  EXPECT_TRUE(IsWorkDirectory(run, inner));
  RemoveWorkDirectory(run, inner);
  RemoveWorkDirectory(run, outer);
  EXPECT_TRUE(run.workDirectories.empty());
  EXPECT_FALSE(IsDirectory("Z.I_P"));
}

}  // namespace
