// The marks velm leaves on disk hold on every file system: with user xattrs,
// without them (the platform seam makes every xattr call fail with ENOTSUP,
// as vfat, exfat, ramfs and many network mounts do), and on a real ramfs.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "velm_fixture.h"

namespace e2e {
namespace {

enum class FileSystem { kWithXattrs, kSeamWithout, kRamfs };

std::string Name(const testing::TestParamInfo<FileSystem>& info) {
  switch (info.param) {
    case FileSystem::kWithXattrs: return "WithXattrs";
    case FileSystem::kSeamWithout: return "SeamWithoutXattrs";
    case FileSystem::kRamfs: return "Ramfs";
  }
  return "";
}

class MarksTest : public VelmTest, public testing::WithParamInterface<FileSystem> {
 protected:
  // The archives and the work subdirectory (WORKDRIVE=) lie on the file
  // system under test.
  void SetUp() override {
    if (GetParam() == FileSystem::kSeamWithout) {
      program_ = "velm_faulty";
      env_["VELM_NO_XATTR"] = "1";
    }
    if (GetParam() == FileSystem::kRamfs) {
      if (geteuid() != 0 || mount("ramfs", arcDir_.c_str(), "ramfs", 0, nullptr) != 0)
        GTEST_SKIP() << "cannot mount a ramfs here (needs root)";
      mounted_ = true;
    }
  }
  void TearDown() override {
    if (mounted_) umount2(arcDir_.c_str(), MNT_DETACH);
  }

  std::string Config(const std::string& extra = "") const {
    return BundledConfig("WORKDRIVE=" + arcDir_ + "\nSWITCH=/Y-\n" + extra);
  }

  // A script in the configuration directory, found as a hook.
  void Script(const std::string& name, const std::string& body) {
    const std::string path = cfgDir_ + "/" + name;
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
  }

  bool XattrsMissing() const { return GetParam() != FileSystem::kWithXattrs; }

  bool mounted_ = false;
};

TEST_P(MarksTest, AnArchiveMadeFromAnotherOriginalSurvivesALaterRun) {
  const Files zipFiles = {{"zip.txt", "from a.zip\n"}};
  Pack(Arc("a.zip"), zipFiles);
  Pack(Arc("a.arj"), {{"arj.txt", "from a.arj\n"}});
  // b.7z is the user's own, not made by velm: without /P it is replaced.
  Pack(Arc("b.7z"), {{"old.txt", "the user's b.7z\n"}});
  Pack(Arc("b.zip"), SomeFiles());

  const VelmResult first = Velm({"/E7Z", Arc("*.zip")}, Config());
  const VelmResult second = Velm({"/E7Z", Arc("*.arj")}, Config());

  EXPECT_EQ(0, first.exitCode) << first.screen;
  EXPECT_EQ(0, second.exitCode) << second.screen;
  EXPECT_NE(std::string::npos,
            second.screen.find(Arc("a.7z") + " already exists, a.arj not converted."))
      << second.screen;
  EXPECT_EQ(zipFiles, Unpack(Arc("a.7z")));
  EXPECT_EQ(SomeFiles(), Unpack(Arc("b.7z")));
  EXPECT_TRUE(fs::exists(Arc("a.arj")));
  EXPECT_EQ(XattrsMissing(), fs::exists(Arc("VELM.ORG")));

  // The same original converted again replaces what velm made from it.
  Pack(Arc("a.zip"), {{"zip.txt", "a newer a.zip\n"}});
  const VelmResult third = Velm({"/E7Z", Arc("a.zip")}, Config());
  EXPECT_EQ(0, third.exitCode) << third.screen;
  EXPECT_EQ((Files{{"zip.txt", "a newer a.zip\n"}}), Unpack(Arc("a.7z")));
  ExpectNoLeftovers();
}

// A run killed in the middle (SIGKILL from its MID= hook) leaves its work
// subdirectory: the next run recognises it as velm's, clears it and
// converts. A "Z.I_P" that velm did not make still stops the run.
TEST_P(MarksTest, AKilledRunsWorkSubdirectoryIsRecognised) {
  Pack(Arc("a.zip"), SomeFiles());
  Script("die.sh", "kill -9 $PPID\nsleep 5");

  const VelmResult killed = Velm({"/E7Z", Arc("a.zip")}, Config("MID=die.sh %1\n"));
  ASSERT_EQ(128 + SIGKILL, killed.exitCode) << killed.screen;
  ASSERT_TRUE(fs::exists(Arc("Z.I_P")));

  const VelmResult next = Velm({"/E7Z", Arc("a.zip")}, Config());
  EXPECT_EQ(0, next.exitCode) << next.screen;
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.7z")));
  ExpectNoLeftovers();

  Pack(Arc("b.zip"), SomeFiles());
  WriteFile(Arc("Z.I_P/mine.txt"), "the user's own\n");
  const VelmResult user = Velm({"/E7Z", Arc("b.zip")}, Config());
  EXPECT_EQ(5, user.exitCode) << user.screen;
  EXPECT_EQ("the user's own\n", ReadFile(Arc("Z.I_P/mine.txt")));
  EXPECT_TRUE(fs::exists(Arc("b.zip")));
}

// While one run waits in its MID= hook, another walks the tree with /R: the
// first run's work subdirectory, full of an archive's contents, is not its.
TEST_P(MarksTest, AWalkLeavesALiveRunsWorkSubdirectoryAlone) {
  Pack(root_ + "/inner.zip", {{"in.txt", "nested\n"}});
  Pack(Arc("outer.zip"), {{"inner.zip", ReadFile(root_ + "/inner.zip")}, {"top.txt", "top\n"}});
  Script("wait.sh", "touch " + ShellQuote(root_ + "/started") + "\nfor i in $(seq 600); do [ -e " +
                        ShellQuote(root_ + "/go") + " ] && exit 0; sleep 0.1; done\nexit 1");
  const std::string otherCfg = root_ + "/other-cfg", otherHome = root_ + "/other";
  WriteFile(otherCfg + "/VELM.CFG", BundledConfig("SWITCH=/Y-\n"));
  fs::create_directories(otherHome);
  std::string otherOutput;
  int otherExit = -1;
  whileRunning_ = [&](pid_t) {
    for (int i = 0; i < 600 && !fs::exists(root_ + "/started"); ++i) usleep(100000);
    std::string environment = "VELM=" + ShellQuote(otherCfg) + " VELMLOG=" +
                              ShellQuote(otherHome + "/log") + " PATH=/usr/bin:/bin LC_ALL=C";
    if (XattrsMissing() && GetParam() == FileSystem::kSeamWithout) environment += " VELM_NO_XATTR=1";
    const std::string program = BuiltProgram(program_);
    otherExit = RunShell("cd " + ShellQuote(otherHome) + " && env -i " + environment + " " +
                             ShellQuote(program) + " /R /EZIP " + ShellQuote(arcDir_ + "/*.7z") +
                             " </dev/null",
                         &otherOutput);
    WriteFile(root_ + "/go", "");
  };

  const VelmResult result = Velm({"/E7Z", Arc("outer.zip")}, Config("MID=wait.sh %1\n"));

  EXPECT_EQ(0, otherExit) << otherOutput;
  EXPECT_EQ(0, result.exitCode) << result.screen;
  const Files outer = Unpack(Arc("outer.7z"));
  ASSERT_EQ(1u, outer.count("inner.7z")) << "the other run converted the nested archive";
  WriteFile(root_ + "/inner.7z", outer.at("inner.7z"));
  EXPECT_EQ((Files{{"in.txt", "nested\n"}}), Unpack(root_ + "/inner.7z"));
  ExpectNoLeftovers();
}

// A live run holds the lock of its work subdirectory. Whatever its mark says
// (another host named as gone, a PID of another PID namespace that means
// nothing here), a second run that needs that name neither clears nor
// enters it, and the first run converts its own archive.
TEST_P(MarksTest, ALiveRunsLockedWorkSubdirectoryIsNeitherClearedNorEntered) {
  Pack(Arc("a.zip"), SomeFiles());
  Pack(root_ + "/other/b.zip", {{"b-only.txt", "the second run's\n"}});
  const std::string b = ReadFile(root_ + "/other/b.zip");
  Script("wait.sh", "touch " + ShellQuote(root_ + "/started") + "\nwhile [ ! -e " +
                        ShellQuote(root_ + "/go") + " ]; do sleep 0.05; done");
  char host[256] = {};
  ASSERT_EQ(0, gethostname(host, sizeof host - 1));
  const std::string mark = Arc("Z.I_P.VELM");
  std::vector<std::string> failures;
  whileRunning_ = [&](pid_t) {
    if (!WaitForFile(root_ + "/started")) failures.push_back("the live run never started");
    const std::string written = ReadFile(mark);
    const size_t at = written.find('@'), blank = written.find(' ', at);
    const struct {
      std::string what, mark, gone;
    } cases[] = {
        {"its host named as gone", written.substr(0, at) + "@node7" + written.substr(blank),
         "--gone=node7"},
        {"this host named as gone", written, std::string("--gone=") + host},
        {"a PID of another namespace", "velm-work 999999999:1@" + std::string(host) + " pid:[1]\n",
         ""},
    };
    for (const auto& c : cases) {
      WriteFile(mark, c.mark);
      std::string environment = "VELM=" + ShellQuote(cfgDir_) +
                                " VELMLOG=" + ShellQuote(root_ + "/other/log") +
                                " PATH=/usr/bin:/bin LC_ALL=C";
      if (GetParam() == FileSystem::kSeamWithout) environment += " VELM_NO_XATTR=1";
      std::string output;
      const int code =
          RunShell("env -i " + environment + " " + ShellQuote(BuiltProgram(program_)) + " " +
                       c.gone + " /E7Z " + ShellQuote(root_ + "/other/b.zip") + " </dev/null",
                   &output);
      if (code != 5) failures.push_back(c.what + ": exit code " + std::to_string(code) + output);
      if (!fs::exists(Arc("Z.I_P/readme.txt"))) failures.push_back(c.what + ": cleared");
      if (fs::exists(Arc("Z.I_P/b-only.txt"))) failures.push_back(c.what + ": entered");
      if (ReadFile(root_ + "/other/b.zip") != b) failures.push_back(c.what + ": b.zip changed");
    }
    WriteFile(root_ + "/go", "");
  };

  const VelmResult result = Velm({"/E7Z", Arc("a.zip")}, Config("MID=wait.sh %1\n"));

  EXPECT_EQ(std::vector<std::string>{}, failures);
  EXPECT_EQ(0, result.exitCode) << result.screen;
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.7z")));
  EXPECT_FALSE(fs::exists(mark));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, MarksTest,
                         testing::Values(FileSystem::kWithXattrs, FileSystem::kSeamWithout,
                                         FileSystem::kRamfs),
                         Name);

}  // namespace
}  // namespace e2e
