/*
 * Tests verification through whole ZIP-to-ARJ conversions with real archivers in the DriverTest
 * fixture. A faithful archive replaces its original. A packer that drops a member, or a target
 * type with no unpacker, keeps the original. Members named like the work subdirectory push the
 * check to another name, and when every check name is taken only the check fails. Most tests also
 * check that no work directory or temporary file is left behind.
 */
#include "velm/driver/verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "velm/driver/driver_fixture.h"
#include "velm/driver/handle_archive.h"
#include "velm/driver/pipeline.h"
#include "velm/work/work_directory.h"

namespace fs = std::filesystem;

namespace {

class VerifyTest : public DriverTest {
 protected:
  // Packs a two-member a.zip into ARJ with verification on; a non-empty template replaces the
  // target's pack command, so a test can make the packer misbehave.
  void Convert(const std::string& packTemplate = "") {
    MakeZip("a.zip", {{"one.txt", "first"}, {"two.txt", std::string(5000, 'x')}});
    UseRealArchivers("ARJ");
    if (!packTemplate.empty()) run.state.target.commandTemplate = packTemplate;
    run.configured.verifyPacked = true;
    ConvertArchive(run, ArchiveAt(temp.path() + "/a.zip"), "/usr/bin/unzip", "-o -qq %1",
                   HandleArchive);
  }
};

TEST_F(VerifyTest, AFaithfulNewArchiveReplacesTheOriginal) {
  Convert();
  EXPECT_EQ(archive.outcome.result, ArchiveResult::ok) << Log();
  EXPECT_TRUE(fs::exists("a.arj"));
  EXPECT_FALSE(fs::exists("a.zip"));
  EXPECT_TRUE(run.workDirectories.empty());
  EXPECT_FALSE(fs::exists("Z.I_P"));
}

TEST_F(VerifyTest, APackerThatLeavesAFileOutKeepsTheOriginal) {
  // The new archive's own list already lacks it: no second unpack is needed.
  Convert("a -y -i %1 one.txt >NUL");
  EXPECT_EQ(archive.outcome.result, ArchiveResult::notFaithful);
  EXPECT_NE(Log().find("two.txt: missing from the new archive"), std::string::npos) << Log();
  EXPECT_FALSE(fs::exists("a.arj"));
  EXPECT_FALSE(fs::exists("$VELMTMP.ARJ"));
  EXPECT_FALSE(fs::exists("Z.I_P"));
  // The original stays, under either its own name or its failed name.
  EXPECT_TRUE(fs::exists("a.zip") || fs::exists("a.z!p"));
}

TEST_F(VerifyTest, ATargetTypeWithoutUnpackerCannotBeVerified) {
  MakeZip("a.zip", {{"one.txt", "first"}});
  UseRealArchivers("ARJ");
  // Drops the last configured unpacker, which the expected log message shows to be ARJ's, leaving
  // the new archive without one.
  run.configured.unpackers.pop_back();
  run.configured.verifyPacked = true;
  ConvertArchive(run, ArchiveAt(temp.path() + "/a.zip"), "/usr/bin/unzip", "-o -qq %1",
                   HandleArchive);
  // A verification that cannot run counts as a failed create, so the original is not replaced.
  EXPECT_EQ(archive.outcome.result, ArchiveResult::createFailed);
  EXPECT_NE(Log().find("no UNARC= entry for ARJ"), std::string::npos);
  EXPECT_FALSE(fs::exists("a.arj"));
}

TEST_F(VerifyTest, MembersNamedLikeTheWorkSubdirectoryDoNotStopTheCheck) {
  struct Case {
    const char* archive;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> members;
  } cases[] = {
      {"file", {{"Z.I_P", "a file"}, {"one.txt", "first"}}, {"Z.I_P", "one.txt"}},
      {"directory",
       {{"Z.I_P/inner.txt", "inside"}, {"one.txt", "first"}},
       {"Z.I_P", "Z.I_P/inner.txt", "one.txt"}},
  };
  // The first case holds a member file named Z.I_P and the second a directory of that name, the
  // same name as the work subdirectory; -r and allowSubdirectories keep the directory member.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const std::string name = c.archive;
    MakeZip(name + ".zip", c.files);
    UseRealArchivers("ARJ");
    run.state.target.commandTemplate = "a -y -i -r -a1 %1 >NUL";
    run.configured.allowSubdirectories = true;
    run.configured.verifyPacked = true;
    ConvertArchive(run, ArchiveAt(temp.path() + "/" + name + ".zip"), "/usr/bin/unzip", "-o -qq %1",
                   HandleArchive);
    EXPECT_EQ(archive.outcome.result, ArchiveResult::ok) << Log();
    std::vector<std::string> members = Members(name + ".arj");
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, c.members);
    EXPECT_TRUE(run.workDirectories.empty());
    // Only the new archive is left: the work subdirectory and its check directory are both gone.
    EXPECT_EQ(ListDirectory("."), std::vector<std::string>{name + ".arj"});
    // Removed so that the next case's listing holds only its own archive.
    fs::remove(name + ".arj");
  }
}

TEST_F(VerifyTest, WhenEveryCheckNameIsTakenOnlyTheCheckFails) {
  std::vector<std::pair<std::string, std::string>> files;
  // Members Z.I_P and Z.I_P.1 up to Z.I_P.9 take all kCheckNames names the check may try.
  for (int n = 0; n < kCheckNames; ++n) {
    files.emplace_back(n == 0 ? "Z.I_P" : "Z.I_P." + std::to_string(n), "taken");
  }
  MakeZip("a.zip", files);
  UseRealArchivers("ARJ");
  run.configured.verifyPacked = true;
  ConvertArchive(run, ArchiveAt(temp.path() + "/a.zip"), "/usr/bin/unzip", "-o -qq %1",
                   HandleArchive);
  EXPECT_EQ(archive.outcome.result, ArchiveResult::createFailed);
  EXPECT_NE(Log().find("failed: unable to create its check directory in " + temp.path() +
                       "/Z.I_P"),
            std::string::npos)
      << Log();
  EXPECT_TRUE(run.workDirectories.empty());
  // The original is kept as it was, and nothing else remains.
  EXPECT_EQ(ListDirectory("."), (std::vector<std::string>{"a.zip"}));
}

}  // namespace
