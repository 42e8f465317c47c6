#include "velm/driver/attribute_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "velm/driver/driver_fixture.h"

namespace {

// The work subdirectory of an archive: a read-only file, a hidden and
// read-only dot file, and a plain file that carries the archive bit alone.
class AttributeCheckTest : public DriverTest {
 protected:
  AttributeCheckTest() {
    archive.level.spec = "*.zip";
    WriteFile("Z.I_P/ro.txt", "r");
    WriteFile("Z.I_P/.dot", "h");
    WriteFile("Z.I_P/plain.txt", "p");
    // Mode 0444 takes write permission from everyone, which reads as read-only. The dot file gets
    // the same mode, so it carries both READ-ONLY and HIDDEN.
    chmod("Z.I_P/ro.txt", 0444);
    chmod("Z.I_P/.dot", 0444);
    // GetAttributes in the tests is given bare names, so the working directory has to be the work
    // subdirectory itself.
    std::filesystem::current_path("Z.I_P");
    archive.workPath = temp.path() + "/Z.I_P";
  }
  // Gives the owner write permission back across the whole temporary tree, so no read-only file is
  // left behind when the fixture ends.
  ~AttributeCheckTest() override { RunShell("chmod -R u+w " + temp.path()); }
};

TEST_F(AttributeCheckTest, FlaggedFilesAreLoggedEachAndFailTheArchiveOnce) {
  CheckAttributes(run, archive);
  EXPECT_EQ(archive.outcome.result, ArchiveResult::funnyAttributes);
  const std::string log = Log();
  EXPECT_NE(log.find("  .dot in ../*.zip has funny attributes:  READ-ONLY HIDDEN \n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("  ro.txt in ../*.zip has funny attributes:  READ-ONLY \n"), std::string::npos)
      << log;
  // plain.txt carries the archive bit alone, so its odd bits are 0 and it is skipped before any
  // message.
  EXPECT_EQ(log.find("plain.txt"), std::string::npos);
  EXPECT_EQ(Count(log, "has funny attributes"), 2u);
}

// At log level 1 each flagged file gets one short ReportError line instead of the long line.
// Nothing of it reaches the screen.
TEST_F(AttributeCheckTest, ShortLogGetsOneErrorPerFile) {
  run.report.logLevel = 1;
  CheckAttributes(run, archive);
  const std::string log = Log();
  EXPECT_NE(log.find("ro.txt contains funny attributes"), std::string::npos) << log;
  EXPECT_NE(log.find(".dot contains funny attributes"), std::string::npos) << log;
  EXPECT_EQ(log.find("has funny attributes"), std::string::npos);
  EXPECT_TRUE(screen.shown.empty());
}

// Stripping keeps only the archive bit. A zero return records the name in attributesCleared and
// moves on before the flag step, so the result stays ok.
TEST_F(AttributeCheckTest, StripClearsReadOnlyAndLogsTheLongLine) {
  run.configured.stripAttributes = true;
  run.configured.flagAttributes = false;
  CheckAttributes(run, archive);
  EXPECT_EQ(archive.outcome.result, ArchiveResult::ok);
  const std::string log = Log();
  EXPECT_NE(log.find("   -- Odd attributes stripped from ro.txt:  READ-ONLY \n"), std::string::npos)
      << log;
  uint8_t attributes = 0;
  ASSERT_EQ(GetAttributes("ro.txt", &attributes), 0);
  EXPECT_EQ(attributes & kAttrReadOnly, 0);
  // A dot name stays hidden on the host; its read-only bit goes.
  ASSERT_EQ(GetAttributes(".dot", &attributes), 0);
  EXPECT_EQ(attributes & kAttrReadOnly, 0);
}

// Flagging is off and stripping keeps its default off, so no branch fires and ro.txt keeps its
// read-only bit.
TEST_F(AttributeCheckTest, NeitherSwitchLeavesEverythingAlone) {
  run.configured.flagAttributes = false;
  CheckAttributes(run, archive);
  EXPECT_EQ(archive.outcome.result, ArchiveResult::ok);
  EXPECT_EQ(Log(), "");
  uint8_t attributes = 0;
  ASSERT_EQ(GetAttributes("ro.txt", &attributes), 0);
  EXPECT_NE(attributes & kAttrReadOnly, 0);
}

// A specification starting with '/' is already valid from the work subdirectory, so it is used
// without the "../" prefix.
TEST_F(AttributeCheckTest, AnAbsoluteSpecificationIsNamedAsItIs) {
  archive.level.spec = "/dl/*.zip";
  CheckAttributes(run, archive);
  EXPECT_NE(Log().find("  ro.txt in /dl/*.zip has funny attributes:  READ-ONLY "),
            std::string::npos);
}

// Links that an archive brought along: one to a file outside, one dangling
// out of the tree in a subdirectory that /B keeps.
class LinkCheckTest : public DriverTest {
 protected:
  // passwd is an absolute link at the top level. sub/out is a relative link whose target does not
  // exist, and only the walk into subdirectories reaches it.
  LinkCheckTest() {
    archive.level.spec = "*.zip";
    WriteFile("outside.txt", "secret\n");
    WriteFile("Z.I_P/plain.txt", "p");
    WriteFile("Z.I_P/sub/deep.txt", "d");
    symlink((temp.path() + "/outside.txt").c_str(), "Z.I_P/passwd");
    symlink("../../outside", "Z.I_P/sub/out");
    std::filesystem::current_path("Z.I_P");
    archive.workPath = temp.path() + "/Z.I_P";
  }
};

// Every row must fail the archive, whatever the switches, and report both links, one at the top
// level and one below. Row three checks that the nested link is named by its path from the work
// subdirectory. The last row checks the short form at log level 1.
TEST_F(LinkCheckTest, AnyLinkFailsTheArchiveWhateverTheSwitches) {
  struct {
    bool strip, flag;
    int logLevel;
    const char* line;
  } cases[] = {
      {false, true, 2, "  passwd in ../*.zip is a symbolic link\n"},
      {true, false, 2, "  passwd in ../*.zip is a symbolic link\n"},
      {false, false, 2, "  sub/out in ../*.zip is a symbolic link\n"},
      {true, false, 1, "passwd is a symbolic link"},
  };
  for (const auto& c : cases) {
    run.configured.stripAttributes = c.strip;
    run.configured.flagAttributes = c.flag;
    run.report.logLevel = c.logLevel;
    // The result and the log are reset on every pass, so each row's counts cover only its own run.
    archive.outcome.result = ArchiveResult::ok;
    std::fseek(run.report.stream, 0, SEEK_SET);
    // Seeking to the start before truncating makes the next writes begin at offset 0 rather than
    // after a gap.
    ASSERT_EQ(0, ftruncate(fileno(run.report.stream), 0));

    CheckAttributes(run, archive);

    EXPECT_EQ(archive.outcome.result, ArchiveResult::funnyAttributes) << c.line;
    const std::string log = Log();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(Count(log, "symbolic link"), 2u) << log;
    // A link is reported as a link, not as a file with odd attributes.
    EXPECT_EQ(log.find("attributes"), std::string::npos) << log;
    // The file the top-level link points at must come out unchanged.
    EXPECT_EQ(ReadFile(temp.path() + "/outside.txt"), "secret\n");
  }
}

}  // namespace
