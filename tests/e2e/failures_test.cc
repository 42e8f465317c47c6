// Archives that fail: corrupt ones, archivers that fail or hang, and where
// the bad archives end up; the summary and exit code of mixed runs.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velm_fixture.h"

namespace e2e {
namespace {

class FailuresTest : public VelmTest {
 protected:
  /// A ZIP archive cut in half.
  std::string MakeTruncated(const std::string& name) {
    Pack(Arc(name), SomeFiles());
    const std::string whole = ReadFile(Arc(name));
    WriteFile(Arc(name), whole.substr(0, whole.size() / 2));
    return whole.substr(0, whole.size() / 2);
  }

  /// An unpacker that writes SomeFiles() and ends at once: under TIMEOUT=1
  /// only the program meant to be stopped comes near the limit, never a real
  /// archiver slowed down by a loaded machine.
  std::string QuickUnpacker() {
    std::string script = "#!/bin/sh\numask 022\n";
    for (const auto& [name, content] : SomeFiles()) {
      script += "printf '%s' " + ShellQuote(content) + " > " + ShellQuote(name) + "\n";
    }
    const std::string path = cfgDir_ + "/unpack.sh";
    WriteFile(path, script);
    chmod(path.c_str(), 0755);
    return path;
  }
};

TEST_F(FailuresTest, CorruptArchiveIsRenamedInPlace) {
  const std::string bytes = MakeTruncated("a.zip");

  VelmResult r = Velm({"/EARJ", Arc("a.zip")});

  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("-- Archive is corrupt.")) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Corrupted: ", 1))) << r.screen;
  EXPECT_NE(std::string::npos, r.log.find(Arc("a.zip") + " is corrupt.")) << r.log;
  EXPECT_EQ(std::vector<std::string>{"a.z!p"}, ListDirectory(arcDir_));
  EXPECT_EQ(bytes, ReadFile(Arc("a.z!p")));
  ExpectNoLeftovers();
}

TEST_F(FailuresTest, CorruptArchiveMovesToTheBadDirectoryUnderItsOwnName) {
  const std::string bytes = MakeTruncated("a.zip");
  fs::create_directories(root_ + "/bad");

  VelmResult r = Velm({"/EARJ", Arc("a.zip")}, BundledConfig("BADDIR=" + root_ + "/bad/\n"));

  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_TRUE(ListDirectory(arcDir_).empty());
  EXPECT_EQ(bytes, ReadFile(root_ + "/bad/a.zip"));
}

/// A BAD directory on another file system: a tmpfs mounted for the test.
class OtherFileSystemTest : public FailuresTest {
 protected:
  void SetUp() override {
    mountPoint_ = root_ + "/mnt";
    fs::create_directories(mountPoint_);
    if (geteuid() != 0 || mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=4m") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  std::string mountPoint_;
  bool mounted_ = false;
};

// An unpacker that fills the disk met a disk write error, as any other write
// would have: the run ends with it, and the archive is not called corrupt.
TEST_F(OtherFileSystemTest, AFullDiskWhileUnpackingIsADiskWriteError) {
  std::string noise(6 * 1024 * 1024, '\0');
  uint32_t state = 12345;
  for (char& c : noise) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  Pack(Arc("a.zip"), {{"noise.bin", noise}});
  const std::string bytes = ReadFile(Arc("a.zip"));

  VelmResult r = Velm({"/E7Z", Arc("a.zip")}, BundledConfig("WORKDRIVE=" + mountPoint_ + "\n"));

  EXPECT_EQ(7, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("Disk write error")) << r.screen;
  EXPECT_EQ(std::string::npos, r.screen.find("corrupt")) << r.screen;
  EXPECT_EQ(std::vector<std::string>{"a.zip"}, ListDirectory(arcDir_));
  EXPECT_EQ(bytes, ReadFile(Arc("a.zip")));
  EXPECT_TRUE(ListDirectory(mountPoint_).empty());
  ExpectNoLeftovers();
}

TEST_F(OtherFileSystemTest, CorruptArchiveIsCopiedToTheBadDirectory) {
  const std::string bytes = MakeTruncated("a.zip");
  ASSERT_EQ(0, RunShell("touch -d '2020-05-06 07:08:10' " + ShellQuote(Arc("a.zip"))));
  const auto stamp = fs::last_write_time(Arc("a.zip"));

  VelmResult r = Velm({"/EARJ", Arc("a.zip")}, BundledConfig("BADDIR=" + mountPoint_ + "\n"));

  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_TRUE(ListDirectory(arcDir_).empty());
  EXPECT_EQ(bytes, ReadFile(mountPoint_ + "/a.zip"));
  EXPECT_EQ(stamp, fs::last_write_time(mountPoint_ + "/a.zip"));
}

TEST_F(FailuresTest, FailingPackerKeepsTheOriginal) {
  Pack(Arc("a.zip"), SomeFiles());
  const std::string bytes = ReadFile(Arc("a.zip"));

  VelmResult r = Velm({"/EBAD", Arc("a.zip")}, BundledConfig("ARC=BAD /bin/false %1\n"));

  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("-- Error creating new archive.")) << r.screen;
  // A sound original whose conversion failed is no bad archive.
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Kept as is:", 1))) << r.screen;
  EXPECT_EQ(std::string::npos, r.screen.find("Corrupted:")) << r.screen;
  EXPECT_EQ(std::vector<std::string>{"a.zip"}, ListDirectory(arcDir_));
  EXPECT_EQ(bytes, ReadFile(Arc("a.zip")));
  ExpectNoLeftovers();
}

TEST_F(FailuresTest, PackerThatWritesNothingKeepsTheOriginal) {
  Pack(Arc("a.zip"), SomeFiles());
  const std::string bytes = ReadFile(Arc("a.zip"));

  VelmResult r = Velm({"/ENIL", Arc("a.zip")}, BundledConfig("ARC=NIL /bin/true %1\n"));

  EXPECT_EQ(2, r.exitCode) << r.screen;
  std::vector<std::string> names = ListDirectory(arcDir_);
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ(bytes, ReadFile(Arc(names[0])));
}

// A program that did not finish (stopped by TIMEOUT=, or ended by a signal
// from outside) says nothing about the archive, and a hook that did not
// finish may have left the files half edited: the archive fails and stays
// under its own name, for the next run to take up again.
struct UnfinishedCase {
  const char* label;
  std::string unpacker;  ///< the UNARC=ZIP line's program and template
  std::string packer;    ///< the ARC=7Z line's
  std::string extra;     ///< more configuration lines
  std::string outcome;   ///< in VELMJSON
};

void PrintTo(const UnfinishedCase& c, std::ostream* os) { *os << c.label; }

class UnfinishedTest : public FailuresTest, public ::testing::WithParamInterface<UnfinishedCase> {};

TEST_P(UnfinishedTest, TheArchiveFailsAndKeepsItsOwnName) {
  const UnfinishedCase& c = GetParam();
  for (const auto& [name, body] :
       {std::pair<std::string, std::string>{"hang.sh", "sleep 30"}, {"die.sh", "kill -9 $$"}}) {
    WriteFile(cfgDir_ + "/" + name, "#!/bin/sh\n" + body + "\n");
    chmod((cfgDir_ + "/" + name).c_str(), 0755);
  }
  QuickUnpacker();
  Pack(Arc("a.zip"), SomeFiles());
  const std::string bytes = ReadFile(Arc("a.zip"));
  const std::string json = root_ + "/out.json";
  env_["VELMJSON"] = json;
  std::string config = "UNARC=ZIP " + c.unpacker + "\nARC=7Z " + c.packer +
                       "\nDEFAULT=7Z\nSWITCH=/Y-\nTIMEOUT=1\n" + c.extra;
  for (size_t at = config.find("CFG/"); at != std::string::npos; at = config.find("CFG/")) {
    config.replace(at, 3, cfgDir_);
  }

  VelmResult r = Velm({Arc("a.zip")}, config);

  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_EQ(std::vector<std::string>{"a.zip"}, ListDirectory(arcDir_)) << r.screen;
  EXPECT_EQ(bytes, ReadFile(Arc("a.zip")));
  EXPECT_NE(std::string::npos, ReadFile(json).find("\"outcome\":\"" + c.outcome + "\""))
      << ReadFile(json);
  EXPECT_NE(std::string::npos, r.screen.find(", left as it is.")) << r.screen;
  EXPECT_EQ(std::string::npos, r.screen.find("corrupt")) << r.screen;
  ExpectNoLeftovers();
}

// The real packer of the cases that fail before packing: it never runs.
const std::string kUnpack = "CFG/unpack.sh %1";
const std::string k7zz = "7zz a -t7z -bso0 -bsp0 %1";

INSTANTIATE_TEST_SUITE_P(
    Programs, UnfinishedTest,
    ::testing::Values(
        UnfinishedCase{"UnpackerTimedOut", "CFG/hang.sh %1", k7zz, "", "timedOut"},
        UnfinishedCase{"UnpackerKilled", "CFG/die.sh %1", k7zz, "", "programStopped"},
        UnfinishedCase{"PackerTimedOut", kUnpack, "CFG/hang.sh %1", "", "timedOut"},
        UnfinishedCase{"PackerKilled", kUnpack, "CFG/die.sh %1", "", "programStopped"},
        UnfinishedCase{"MidHookTimedOut", kUnpack, k7zz, "MID=CFG/hang.sh %1\n", "timedOut"},
        UnfinishedCase{"MidHookKilled", kUnpack, k7zz, "MID=CFG/die.sh %1\n", "programStopped"},
        UnfinishedCase{"PreHookTimedOut", kUnpack, k7zz, "PRE=CFG/hang.sh %1\n", "timedOut"},
        UnfinishedCase{"PreHookKilled", kUnpack, k7zz, "PRE=CFG/die.sh %1\n", "programStopped"}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(FailuresTest, ScanStoppedByTheTimeoutKeepsTheOriginal) {
  Pack(Arc("a.zip"), SomeFiles());
  const std::string bytes = ReadFile(Arc("a.zip"));
  const std::string scanner = root_ + "/scanner/scan";
  WriteFile(scanner, "#!/bin/sh\nsleep 5\nexit 0\n");
  chmod(scanner.c_str(), 0755);
  env_["SCANV"] = root_ + "/scanner";

  const std::string config = "UNARC=ZIP " + QuickUnpacker() +
                             " %1\nARC=ARJ arj a -y -i -r -a1 %1 >NUL\nSWITCH=/Y-\nTIMEOUT=1\n";

  VelmResult r = Velm({"/V", "/EARJ", Arc("a.zip")}, config);

  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("Virus scanner " + scanner + " was stopped by TIMEOUT="))
      << r.screen;
  // Not scanned is not bad: it stays under its own name for the next run.
  EXPECT_EQ(std::vector<std::string>{"a.zip"}, ListDirectory(arcDir_));
  EXPECT_EQ(bytes, ReadFile(Arc("a.zip")));
  ExpectNoLeftovers();
}

TEST_F(FailuresTest, VerifyCatchesFilesThePackerLeftOut) {
  // arc leaves out names longer than 8.3 and still exits 0.
  const Files files = {{"short.txt", "fits\n"}, {"a-much-longer-name.txt", "does not fit\n"}};
  Pack(Arc("a.zip"), files);
  const std::string bytes = ReadFile(Arc("a.zip"));

  VelmResult r = Velm({"/EARC", Arc("a.zip")});

  EXPECT_EQ(2, r.exitCode) << r.screen;
  std::vector<std::string> names = ListDirectory(arcDir_);
  EXPECT_TRUE(std::find(names.begin(), names.end(), "a.arc") == names.end())
      << ::testing::PrintToString(names);
  bool kept = false;
  for (const std::string& name : names) kept = kept || ReadFile(Arc(name)) == bytes;
  EXPECT_TRUE(kept) << ::testing::PrintToString(names);
  ExpectNoLeftovers();
}

TEST_F(FailuresTest, MixedRunCountsEveryOutcome) {
  Pack(Arc("good1.zip"), SomeFiles());
  Pack(Arc("good2.lzh"), SomeFiles());
  MakeTruncated("bad.zip");
  Pack(Arc("skip.arc"), SomeFiles());
  WriteFile(Arc("skip.7z"), "existing target");

  VelmResult r = Velm({"/P", "/E7Z", arcDir_ + "/*.zip", arcDir_ + "/*.lzh", arcDir_ + "/*.arc"});

  EXPECT_EQ(2, r.exitCode) << r.screen;
  for (const std::string& line : {SummaryLine("Converted: ", 2), SummaryLine("Corrupted: ", 1),
                                  SummaryLine("Skipped:   ", 1)})
    EXPECT_NE(std::string::npos, r.screen.find(line)) << line << "\n" << r.screen;
  EXPECT_EQ(std::string::npos, r.screen.find("Infected:")) << r.screen;
  EXPECT_EQ((std::vector<std::string>{"bad.z!p", "good1.7z", "good2.7z", "skip.7z", "skip.arc"}),
            ListDirectory(arcDir_));
  ExpectNoLeftovers();
}

TEST_F(FailuresTest, MissingUnpackerIsSkippedNotCorrupt) {
  Pack(Arc("a.zip"), SomeFiles());
  Pack(Arc("b.zip"), SomeFiles());
  const Files before = ReadTree(arcDir_);
  const std::string config =
      "UNARC=ZIP no-such-unzip %1\nARC=ARJ arj a -y -i -r -x.* %1 >NUL\nDEFAULT=ARJ\n";

  VelmResult r = Velm({arcDir_ + "/*.zip"}, config);

  // Nothing is damaged, yet nothing asked for was done: a script must not read success.
  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("no-such-unzip not found")) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Skipped:   ", 2))) << r.screen;
  EXPECT_EQ(std::string::npos, r.screen.find("Corrupted: ")) << r.screen;
  EXPECT_EQ(before, ReadTree(arcDir_));
}

}  // namespace
}  // namespace e2e
