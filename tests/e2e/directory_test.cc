// Archives in a directory velm cannot write to, and in a directory another
// run is working in: nothing is lost either way.

#include <unistd.h>

#include "platform/dir_lock.h"
#include "velm_fixture.h"

namespace e2e {
namespace {

class DirectoryTest : public VelmTest {
 protected:
  void MakeArchives() {
    for (const char* name : {"a.zip", "b.zip"}) {
      Pack(Arc(name), SomeFiles());
      originals_[name] = ReadFile(Arc(name));
    }
  }
  void ExpectOriginalsIntact() {
    for (const auto& [name, bytes] : originals_) EXPECT_EQ(bytes, ReadFile(Arc(name))) << name;
  }
  std::map<std::string, std::string> originals_;
};

TEST_F(DirectoryTest, ReadOnlyTargetDirectoryLosesNothing) {
  MakeArchives();
  // Root writes anywhere; an immutable directory stops even root.
  const bool root = geteuid() == 0;
  const std::string lock = root ? "chattr +i " : "chmod a-w ";
  const std::string unlock = root ? "chattr -i " : "chmod u+w ";
  if (RunShell(lock + ShellQuote(arcDir_)) != 0) GTEST_SKIP() << "cannot make the directory read-only";
  const VelmResult result = Velm({"/E7z", Arc("*.zip")});
  RunShell(unlock + ShellQuote(arcDir_));

  EXPECT_NE(0, result.exitCode) << result.screen;
  ExpectOriginalsIntact();
  EXPECT_EQ((std::vector<std::string>{"a.zip", "b.zip"}), ListDirectory(arcDir_));
  ExpectNoLeftovers();
}

TEST_F(DirectoryTest, ArchivesOfADirectoryAnotherRunWorksInAreSkipped) {
  MakeArchives();
  // The lock that a run of velm holds on the directory while it converts an
  // archive there, held by this process for the whole run.
  DirectoryLock other;
  ASSERT_EQ(DirectoryLock::Result::kAcquired, other.Acquire(arcDir_));
  const VelmResult result = Velm({"/E7z", Arc("*.zip")});

  EXPECT_EQ(0, result.exitCode) << result.screen;
  EXPECT_NE(std::string::npos, result.log.find("a.zip skipped: another run is converting"))
      << result.log;
  EXPECT_NE(std::string::npos, result.screen.find(SummaryLine("Skipped:   ", 2))) << result.screen;
  ExpectOriginalsIntact();
  ExpectNoLeftovers();
}

// The work subdirectory of another run holds an archive's contents under
// way: a walk through the tree must leave them to that run.
TEST_F(DirectoryTest, AWalkNeverEntersAnotherRunsWorkSubdirectory) {
  Pack(Arc("sub/a.zip"), SomeFiles());
  Pack(Arc("sub/Z.I_P/inner.zip"), SomeFiles());
  const std::string inner = ReadFile(Arc("sub/Z.I_P/inner.zip"));
  // The mark of a run that is alive: this test's own process.
  WriteFile(Arc("sub/Z.I_P.VELM"), "velm-work " + std::to_string(getpid()) + "\n");

  const VelmResult result = Velm({"/R", "/E7z", Arc("*.zip")});

  EXPECT_EQ(0, result.exitCode) << result.screen;
  EXPECT_EQ(SomeFiles(), Unpack(Arc("sub/a.7z")));
  EXPECT_EQ((std::vector<std::string>{"inner.zip"}), ListDirectory(Arc("sub/Z.I_P")));
  EXPECT_TRUE(fs::exists(Arc("sub/Z.I_P.VELM")));
  EXPECT_EQ(inner, ReadFile(Arc("sub/Z.I_P/inner.zip")));
}

}  // namespace
}  // namespace e2e
