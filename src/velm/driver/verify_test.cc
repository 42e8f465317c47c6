#include "velm/driver/verify.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "velm/driver/driver_fixture.h"
#include "velm/driver/pipeline.h"

namespace fs = std::filesystem;

namespace {

class VerifyTest : public DriverTest {
 protected:
  void Convert(const std::string& packTemplate = "") {
    MakeZip("a.zip", {{"one.txt", "first"}, {"two.txt", std::string(5000, 'x')}});
    UseRealArchivers("ARJ");
    if (!packTemplate.empty()) run.state.packTemplate = packTemplate;
    run.settings.verifyPacked = true;
    ConvertArchive(run, temp.path() + "/a.zip", "/usr/bin/unzip", "-o -qq %1");
  }
};

TEST_F(VerifyTest, AFaithfulNewArchiveReplacesTheOriginal) {
  Convert();
  EXPECT_EQ(run.state.archiveResult, ArchiveResult::ok) << Log();
  EXPECT_TRUE(fs::exists("a.arj"));
  EXPECT_FALSE(fs::exists("a.zip"));
  EXPECT_TRUE(run.workDirectories.empty());
  EXPECT_FALSE(fs::exists("Z.I_P"));
}

TEST_F(VerifyTest, APackerThatLeavesAFileOutKeepsTheOriginal) {
  Convert("a -y -i %1 one.txt >NUL");
  EXPECT_EQ(run.state.archiveResult, ArchiveResult::createFailed);
  EXPECT_NE(Log().find("two.txt is missing"), std::string::npos) << Log();
  EXPECT_FALSE(fs::exists("a.arj"));
  EXPECT_FALSE(fs::exists("$VELMTMP.ARJ"));
  EXPECT_FALSE(fs::exists("Z.I_P"));
  EXPECT_TRUE(fs::exists("a.zip") || fs::exists("a.z!p"));
}

TEST_F(VerifyTest, ATargetTypeWithoutUnpackerCannotBeVerified) {
  MakeZip("a.zip", {{"one.txt", "first"}});
  UseRealArchivers("ARJ");
  run.settings.unpackers.pop_back();
  run.settings.verifyPacked = true;
  ConvertArchive(run, temp.path() + "/a.zip", "/usr/bin/unzip", "-o -qq %1");
  EXPECT_EQ(run.state.archiveResult, ArchiveResult::createFailed);
  EXPECT_NE(Log().find("no UNARC= entry for ARJ"), std::string::npos);
  EXPECT_FALSE(fs::exists("a.arj"));
}

}  // namespace
