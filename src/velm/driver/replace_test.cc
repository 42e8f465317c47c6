/*
 * Tests ReplaceArchive and DeleteLeftovers against a real scratch folder: each test lays out
 * files, points the fixture's archive at a.zip with ArchiveAt, calls the function, and then checks
 * the folder's listing, the file contents and stamps, the log and the archive's result. The table
 * test repeats that cycle for many disk states, resetting the folder and settings before each one.
 * The expectations set the naming rules: a.z!p is the failed name of a.zip, and a.a#j is the spare
 * name of a.arj.
 */
#include "velm/driver/replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/run_error.h"
#include "common/text/text.h"
#include "velm/driver/driver_fixture.h"
#include "velm/work/archive_names.h"

namespace {

// One state of the disk before ReplaceArchive and what it must leave.
struct ReplaceCase {
  const char* name;
  ArchiveResult result;
  std::function<void(::Run&, ArchiveContext&)> setUp;  // settings, context and extra files
  // Written in `sort` order, since it is compared line by line with the sorted `find` output.
  std::vector<std::string> expected;  // the scratch folder afterwards, sorted
  // ReplaceArchive may change the result, as when the packer claimed success but left no file.
  ArchiveResult resultAfter;
};

class ReplaceArchiveTest : public DriverTest {
 protected:
  ReplaceArchiveTest() {
    // With target ARJ, the packer's output is $VELMTMP.arj and the new archive's name is a.arj.
    run.state.target.extension = "ARJ";
    WriteFile("a.zip", "old");
  }
  std::vector<std::string> Listing() { return ListDirectory(temp.path()); }
  std::string Path(const std::string& name) { return temp.path() + "/" + name; }
};

TEST_F(ReplaceArchiveTest, StatesOfTheDisk) {
  const ReplaceCase cases[] = {
      {"good archive replaces the original",
       ArchiveResult::ok,
       [](::Run&, ArchiveContext&) { WriteFile("$VELMTMP.arj", "new"); },
       {"a.arj"},
       ArchiveResult::ok},
      {"/K keeps the original",
       ArchiveResult::ok,
       [](::Run&, ArchiveContext& a) {
         WriteFile("$VELMTMP.arj", "new");
         // /K keeps the original, and the new archive is still installed next to it.
         a.level.keepInEffect = true;
       },
       {"a.arj", "a.zip"},
       ArchiveResult::ok},
      {"a read-only original is kept",
       ArchiveResult::ok,
       [](::Run&, ArchiveContext&) {
         WriteFile("$VELMTMP.arj", "new");
         // A read-only original is kept as if /K were in effect.
         chmod("a.zip", 0444);
       },
       {"a.arj", "a.zip"},
       ArchiveResult::ok},
      {"an older file of the new name is replaced, the spare name deleted",
       ArchiveResult::ok,
       [](::Run&, ArchiveContext&) {
         WriteFile("$VELMTMP.arj", "new");
         // A file already under the new name is replaced, and a leftover spare name of the new
         // archive is deleted after the conversion succeeds.
         WriteFile("a.arj", "older");
         WriteFile("a.a#j", "spare");
       },
       {"a.arj"},
       ArchiveResult::ok},
      {"packer reported success but wrote nothing",
       ArchiveResult::ok,
       [](::Run&, ArchiveContext&) {},
       {"a.zip"},
       ArchiveResult::createFailed},
      {"test mode changes nothing",
       ArchiveResult::ok,
       [](::Run&, ArchiveContext& a) { a.level.testOnly = true; },
       {"a.zip"},
       ArchiveResult::ok},
      {"corrupt without BADDIR gets the failed name",
       ArchiveResult::corrupt,
       [](::Run&, ArchiveContext&) { WriteFile("$VELMTMP.arj", "partial"); },
       {"a.z!p"},
       ArchiveResult::corrupt},
      {"corrupt goes to BADDIR under its own name",
       ArchiveResult::corrupt,
       [](::Run& r, ArchiveContext&) {
         // With BAD and VIRUS set to the same directory, a corrupt archive moves there under its
         // own name, not its failed name.
         EXPECT_EQ(0, MakeDirectory("bad"));
         r.configured.badDirectory = "bad";
         r.configured.virusDirectory = "bad";
       },
       {"bad", "bad/a.zip"},
       ArchiveResult::corrupt},
      {"infected goes to VIRUSDIR",
       ArchiveResult::virusFound,
       [](::Run& r, ArchiveContext&) {
         EXPECT_EQ(0, MakeDirectory("bad"));
         EXPECT_EQ(0, MakeDirectory("virus"));
         r.configured.badDirectory = "bad";
         r.configured.virusDirectory = "virus";
       },
       {"bad", "virus", "virus/a.zip"},
       ArchiveResult::virusFound},
      {"infected stays when only VIRUSDIR is set",
       ArchiveResult::virusFound,
       [](::Run& r, ArchiveContext&) {
         EXPECT_EQ(0, MakeDirectory("virus"));
         // Without a BAD directory, even an infected archive only gets its failed name; VIRUSDIR
         // alone moves nothing.
         r.configured.virusDirectory = "virus";
       },
       {"a.z!p", "virus"},
       ArchiveResult::virusFound},
      {"a bad archive inside another is not moved",
       ArchiveResult::corrupt,
       [](::Run& r, ArchiveContext& a) {
         EXPECT_EQ(0, MakeDirectory("bad"));
         r.configured.badDirectory = "bad";
         // Depth 1 means the archive lies inside another one, so it is never moved to BADDIR, only
         // renamed.
         a.level.depth = 1;
       },
       {"a.z!p", "bad"},
       ArchiveResult::corrupt},
      {"a file of the failed name that stayed is never overwritten",
       ArchiveResult::corrupt,
       [](::Run&, ArchiveContext&) { WriteFile("a.z!p", "earlier"); },
       {"a.z!p", "a.zip"},
       ArchiveResult::corrupt},
      {"a file of the same name in BADDIR is never overwritten",
       ArchiveResult::corrupt,
       [](::Run& r, ArchiveContext&) {
         // The name in BADDIR is taken, so the archive falls back to its failed name rather than
         // overwriting the earlier copy.
         WriteFile("bad/a.zip", "earlier");
         r.configured.badDirectory = "bad";
         r.configured.virusDirectory = "bad";
       },
       {"a.z!p", "bad", "bad/a.zip"},
       ArchiveResult::corrupt},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Makes everything writable before deleting so that no mark from an earlier case can block the
    // reset, then recreates a fresh original.
    RunShell("chmod -R u+w . && rm -rf ./* && echo old > a.zip");
    // Clears BAD and VIRUS directories set by earlier cases.
    run.configured = Settings();
    ArchiveAt(Path("a.zip")).outcome.result = c.result;
    c.setUp(run, archive);
    ReplaceArchive(run, archive, 0, nullptr);
    std::string listing;
    // Lists every path below the folder, directories included and without the ./ prefix, so moved
    // files appear as bad/a.zip.
    RunShell("find . -mindepth 1 | sed 's|^\\./||' | sort", &listing);
    std::string expected;
    for (const std::string& name : c.expected) expected += name + "\n";
    EXPECT_EQ(listing, expected);
    EXPECT_EQ(archive.outcome.result, c.resultAfter);
  }
}

TEST_F(ReplaceArchiveTest, NewArchiveGetsTheStampAndTheContent) {
  WriteFile("$VELMTMP.arj", "new");
  // Packs fields at shifts 25, 21, 16 and 11, with the top field counting years from 1980 (here
  // 21); the test checks that this value survives the move and lands on a.arj unchanged.
  const uint32_t stamp = (uint32_t{2001 - 1980} << 25) | (5u << 21) | (17u << 16) | (12u << 11);
  ReplaceArchive(run, ArchiveAt(Path("a.zip")), stamp, nullptr);
  uint32_t got = 0;
  ASSERT_EQ(GetFileStamp("a.arj", &got), 0);
  EXPECT_EQ(got, stamp);
  EXPECT_EQ(ReadFile("a.arj"), "new");
}

TEST_F(ReplaceArchiveTest, SameTypeIsReplacedInOneStep) {
  run.state.target.extension = "ZIP";
  // With the target extension ZIP, the context marks a.zip as its own type, so the output replaces
  // it under the same name with no second file.
  ASSERT_TRUE(ArchiveAt(Path("a.zip")).level.sameType);
  WriteFile("$VELMTMP.zip", "new");
  ReplaceArchive(run, archive, 0, nullptr);
  EXPECT_EQ(Listing(), std::vector<std::string>{"a.zip"});
  EXPECT_EQ(ReadFile("a.zip"), "new");
}

TEST_F(ReplaceArchiveTest, BadMoveThatFailsIsReportedAndLeavesTheFailedName) {
  ArchiveAt(Path("a.zip")).outcome.result = ArchiveResult::corrupt;
  // The directory doesn't exist, so the move fails; the failure is logged and the archive still
  // gets its failed name.
  run.configured.badDirectory = "missing-dir";
  run.configured.virusDirectory = "missing-dir";
  ReplaceArchive(run, archive, 0, nullptr);
  EXPECT_EQ(Listing(), std::vector<std::string>{"a.z!p"});
  EXPECT_NE(Log().find("Unable to move BAD file " + Path("a.zip") + " to BAD subdirectory"),
            std::string::npos);
}

// A BAD directory on another file system: the archive is copied with its
// stamp and the source goes only after the copy.
TEST_F(ReplaceArchiveTest, CopiesToABadDirectoryOnAnotherFileSystem) {
  const std::string other = "/dev/shm/velm-bad-" + std::to_string(getpid());
  if (MakeDirectory(other) != 0) GTEST_SKIP() << "no /dev/shm";
  WriteFile("probe", "x");
  // A rename that reports kDosNotSameDevice shows that the two paths lie on different file
  // systems; only then can the copy path be tested.
  const bool crosses = RenamePath("probe", other + "/probe") == kDosNotSameDevice;
  // The probe is in one of the two places.
  (void)DeletePath("probe");
  (void)DeletePath(other + "/probe");
  if (!crosses) {
    (void)RemoveDirectory(other);
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  const std::string content(200000, 'z');
  WriteFile("a.zip", content);
  const uint32_t stamp = (uint32_t{1999 - 1980} << 25) | (1u << 21) | (2u << 16);
  EXPECT_EQ(0, SetFileStamp("a.zip", stamp));
  ArchiveAt(Path("a.zip")).outcome.result = ArchiveResult::corrupt;
  run.configured.badDirectory = other;
  run.configured.virusDirectory = other;
  ReplaceArchive(run, archive, 0, nullptr);
  // An empty listing shows that the source was deleted once the copy was done.
  EXPECT_EQ(Listing(), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(other + "/a.zip"), content);
  uint32_t got = 0;
  EXPECT_EQ(GetFileStamp(other + "/a.zip", &got), 0);
  EXPECT_EQ(got, stamp);
  EXPECT_EQ(0, DeletePath(other + "/a.zip"));
  EXPECT_EQ(0, RemoveDirectory(other));
}

// Taken up again under its failed name, an archive is its own original:
// /K keeps it, and failing once more leaves it as it is, without a word of
// a name already taken.
TEST_F(ReplaceArchiveTest, AnArchiveUnderItsFailedNameIsItsOwnOriginal) {
  RunShell("rm -f a.zip && echo old > a.z!p && echo new > '$VELMTMP.arj'");
  ArchiveAt(Path("a.z!p")).level.keepInEffect = true;
  // The new name comes from the ordinary name a.zip, not from a.z!p.
  ASSERT_EQ(archive.newPath, Path("a.arj"));
  ReplaceArchive(run, archive, 0, nullptr);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a.arj", "a.z!p"}));

  // A second failure while it is already under its failed name leaves it there, with no set-aside
  // name and no warning about a taken name.
  ArchiveAt(Path("a.z!p")).outcome.result = ArchiveResult::subdirectories;
  ReplaceArchive(run, archive, 0, nullptr);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a.arj", "a.z!p"}));
  EXPECT_EQ(archive.setAsideAs, "");
  EXPECT_EQ(Log().find("left under its own name"), std::string::npos) << Log();

  ASSERT_EQ(0, MakeDirectory("bad"));
  run.configured.badDirectory = "bad";
  run.configured.virusDirectory = "bad";
  ArchiveAt(Path("a.z!p")).outcome.result = ArchiveResult::corrupt;
  // With a BAD directory, the same archive moves there and keeps the name a.z!p.
  ReplaceArchive(run, archive, 0, nullptr);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a.arj", "bad"}));
  EXPECT_EQ(ReadFile("bad/a.z!p"), "old\n");
}

TEST_F(ReplaceArchiveTest, DeleteLeftoversRemovesFailedAndSpareNames) {
  WriteFile("a.z!p", "old failure");
  WriteFile("a.a#j", "spare");
  // Even a read-only file under the failed name is deleted, while the original a.zip is left
  // alone.
  chmod("a.z!p", 0444);
  DeleteLeftovers(Path("a.zip"), Path("a.arj"));
  EXPECT_EQ(Listing(), std::vector<std::string>{"a.zip"});
}

}  // namespace
