// What velm cannot reach is never passed over in silence: a directory that
// cannot be searched, a tree deeper than the system's longest path, an
// archive whose new name would be longer than the file system takes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "as_nobody.h"
#include "velm_fixture.h"

namespace e2e {
namespace {

constexpr const char* kZipTo7z =
    "UNARC=ZIP unzip -o -qq %1\n"
    "UNARC=7Z 7zz x -y -bso0 -bsp0 %1\n"
    "ARC=7Z 7zz a -t7z -sae -bso0 -bsp0 %1\n"
    "ARC=ZIP zip -q -X -D -r %1 . -x */*\n"
    "DEFAULT=7Z\n"
    "SWITCH=/Y-\n";

class UnreachableTest : public VelmTest {
 protected:
  // Root reads a directory of mode 000 all the same.
  void RunAsNobodyWhenRoot(std::vector<std::string>* args) {
    e2e::RunAsNobodyWhenRoot(root_, &program_, args);
  }
};

TEST_F(UnreachableTest, ADirectoryThatCannotBeReadIsNamedAndTheRunEndsWithTwo) {
  Pack(Arc("open/a.zip"), SomeFiles());
  Pack(Arc("locked/b.zip"), SomeFiles());
  std::vector<std::string> args = {"/R", Arc("*.zip")};
  RunAsNobodyWhenRoot(&args);
  ASSERT_EQ(0, chmod(Arc("locked").c_str(), 0));
  const VelmResult result = Velm(args, kZipTo7z);
  chmod(Arc("locked").c_str(), 0755);
  EXPECT_EQ(2, result.exitCode) << result.screen;
  const std::string message = "Directory not searched: " + Arc("locked/") + " (access denied)";
  EXPECT_NE(std::string::npos, result.screen.find(message)) << result.screen;
  EXPECT_NE(std::string::npos, result.log.find(message)) << result.log;
  EXPECT_NE(std::string::npos, result.screen.find(SummaryLine("Unsearched:", 1))) << result.screen;
  EXPECT_EQ(SomeFiles(), Unpack(Arc("open/a.7z")));
  EXPECT_TRUE(fs::exists(Arc("locked/b.zip")));
}

TEST_F(UnreachableTest, ATreeDeeperThanTheLongestPathIsNamed) {
  Pack(Arc("a.zip"), SomeFiles());
  // Made one level at a time from the level above, as no single path reaches.
  const std::string part(200, 'd');
  int fd = open(arcDir_.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 25 && fd >= 0; ++level) {
    ASSERT_EQ(0, mkdirat(fd, part.c_str(), 0755));
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  close(fd);
  const VelmResult result = Velm({"/R", Arc("*.zip")}, kZipTo7z);
  RunShell("rm -rf " + ShellQuote(Arc(part)));
  EXPECT_EQ(2, result.exitCode) << result.screen;
  EXPECT_NE(std::string::npos, result.log.find("(path too long or not found)")) << result.log;
  EXPECT_NE(std::string::npos, result.screen.find(SummaryLine("Unsearched:", 1))) << result.screen;
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.7z")));
}

// "x...x.7z" of 255 bytes would become "x...x.zip" of 256: every run says so,
// and none of them calls it corrupt or moves it aside.
TEST_F(UnreachableTest, ANewNameTooLongIsReportedOnEveryRunAndTheArchiveStays) {
  const std::string name = std::string(252, 'x') + ".7z";
  Pack(Arc(name), SomeFiles());
  Pack(Arc("short.7z"), SomeFiles());
  const std::string original = ReadFile(Arc(name));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const VelmResult result = Velm({"/Ezip", Arc("*.7z")}, kZipTo7z);
    EXPECT_EQ(2, result.exitCode) << result.screen;
    EXPECT_NE(std::string::npos,
              result.log.find(Arc(name) + " not converted: the new name " +
                              std::string(252, 'x') + ".zip is too long (256 bytes)"))
        << result.log;
    EXPECT_NE(std::string::npos, result.screen.find(SummaryLine("Skipped:   ", 1)));
    EXPECT_EQ(std::string::npos, result.screen.find("Corrupted:")) << result.screen;
    EXPECT_EQ(original, ReadFile(Arc(name)));
  }
  EXPECT_EQ(SomeFiles(), Unpack(Arc("short.zip")));
  EXPECT_EQ((std::vector<std::string>{"short.zip", name}), ListDirectory(arcDir_));
  ExpectNoLeftovers();
}

}  // namespace
}  // namespace e2e
