#include "velm/driver/attribute_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/files.h"
#include "velm/driver/driver_fixture.h"

namespace {

// Count of non-overlapping occurrences of `part` in `text`.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The work subdirectory of an archive: a read-only file, a hidden and
// read-only dot file, and a plain file that carries the archive bit alone.
class AttributeCheckTest : public DriverTest {
 protected:
  AttributeCheckTest() {
    run.state.currentSpec = "*.zip";
    WriteFile("Z.I_P/ro.txt", "r");
    WriteFile("Z.I_P/.dot", "h");
    WriteFile("Z.I_P/plain.txt", "p");
    chmod("Z.I_P/ro.txt", 0444);
    chmod("Z.I_P/.dot", 0444);
    ChangeDirectory("Z.I_P");
  }
  ~AttributeCheckTest() override { RunShell("chmod -R u+w " + temp.path()); }
};

TEST_F(AttributeCheckTest, FlaggedFilesAreLoggedEachAndFailTheArchiveOnce) {
  CheckAttributes(run);
  EXPECT_EQ(run.state.archiveResult, ArchiveResult::funnyAttributes);
  const std::string log = Log();
  EXPECT_NE(log.find("  .dot in ../*.zip has funny attributes:  READ-ONLY HIDDEN \n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("  ro.txt in ../*.zip has funny attributes:  READ-ONLY \n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("plain.txt"), std::string::npos);
  EXPECT_EQ(Count(log, "has funny attributes"), 2u);
}

TEST_F(AttributeCheckTest, ShortLogGetsOneErrorPerFile) {
  run.report.logLevel = 1;
  CheckAttributes(run);
  const std::string log = Log();
  EXPECT_NE(log.find("ro.txt contains funny attributes"), std::string::npos) << log;
  EXPECT_NE(log.find(".dot contains funny attributes"), std::string::npos) << log;
  EXPECT_EQ(log.find("has funny attributes"), std::string::npos);
  EXPECT_TRUE(screen.shown.empty());
}

TEST_F(AttributeCheckTest, StripClearsReadOnlyAndLogsTheLongLine) {
  run.settings.stripAttributes = true;
  run.settings.flagAttributes = false;
  CheckAttributes(run);
  EXPECT_EQ(run.state.archiveResult, ArchiveResult::ok);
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

TEST_F(AttributeCheckTest, NeitherSwitchLeavesEverythingAlone) {
  run.settings.flagAttributes = false;
  CheckAttributes(run);
  EXPECT_EQ(run.state.archiveResult, ArchiveResult::ok);
  EXPECT_EQ(Log(), "");
  uint8_t attributes = 0;
  ASSERT_EQ(GetAttributes("ro.txt", &attributes), 0);
  EXPECT_NE(attributes & kAttrReadOnly, 0);
}

TEST_F(AttributeCheckTest, AnAbsoluteSpecificationIsNamedAsItIs) {
  run.state.currentSpec = "/dl/*.zip";
  CheckAttributes(run);
  EXPECT_NE(Log().find("  ro.txt in /dl/*.zip has funny attributes:  READ-ONLY "),
            std::string::npos);
}

}  // namespace
