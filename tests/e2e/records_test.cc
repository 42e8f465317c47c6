// The log, VELMJSON and FILES.FIX: written entry by entry, a failed write is a
// run-time error that keeps what was written before it, a named pipe without
// a reader never holds the run up, and a link planted at a fixed name is
// never written through.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "velm_fixture.h"

namespace e2e {
namespace {

constexpr const char* kConfig =
    "UNARC=ZIP unzip -o -qq %1\n"
    "UNARC=7Z 7zz x -y -bso0 -bsp0 %1\n"
    "ARC=7Z 7zz a -t7z -sae -bso0 -bsp0 %1\n"
    "DEFAULT=7Z\n"
    "SWITCH=/Y-\n";

class RecordsTest : public VelmTest {
 protected:
  void MakeArchives(int count) {
    for (int i = 0; i < count; ++i) Pack(Arc("a" + std::to_string(i) + ".zip"), SomeFiles());
  }
  // Every archive is still there, or converted whole.
  void ExpectNothingLost(int count) {
    for (int i = 0; i < count; ++i) {
      const std::string name = Arc("a" + std::to_string(i));
      EXPECT_TRUE(fs::exists(name + ".zip") || Unpack(name + ".7z") == SomeFiles()) << name;
    }
  }
  // Runs the copy of velm with the fault seam, failing the `n`-th call of
  // `operation` with ENOSPC.
  VelmResult VelmWithDiskFullAt(int n, const std::string& operation,
                                const std::vector<std::string>& args) {
    program_ = "velm_faulty";
    env_["VELM_FAULT"] = std::to_string(n) + ":28:" + operation;
    return Velm(args, kConfig);
  }
  static void ExpectDiskWriteError(const VelmResult& result) {
    EXPECT_EQ(7, result.exitCode) << result.screen;
    EXPECT_NE(std::string::npos, result.screen.find("ERROR #101:  Disk write error")) << result.screen;
  }
};

TEST_F(RecordsTest, ALogOnAFullDeviceEndsTheRunWithADiskWriteError) {
  MakeArchives(2);
  env_["VELMLOG"] = "/dev/full";
  const VelmResult result = Velm({"/L", Arc("*.zip")}, kConfig);
  ExpectDiskWriteError(result);
  ExpectNothingLost(2);
  ExpectNoLeftovers();
}

TEST_F(RecordsTest, TheLogKeepsEveryLineWrittenBeforeTheDiskFilledUp) {
  MakeArchives(3);
  const VelmResult result = VelmWithDiskFullAt(9, "LogWrite", {"/L", Arc("*.zip")});
  ExpectDiskWriteError(result);
  // The long form gives each archive a block of seven lines: the first block
  // and the first line of the second reached the file as they were written.
  const std::vector<std::string> lines = Lines(result.log);
  ASSERT_EQ(8u, lines.size()) << result.log;
  EXPECT_EQ("   " + Arc("a0.zip") + " ==> a0.7z", lines[2]);
  ExpectNothingLost(3);
  ExpectNoLeftovers();
}

TEST_F(RecordsTest, TheJsonRecordsBeforeAFailedWriteStay) {
  MakeArchives(3);
  env_["VELMJSON"] = root_ + "/outcomes.json";
  const VelmResult result = VelmWithDiskFullAt(3, "JsonWrite", {Arc("*.zip")});
  ExpectDiskWriteError(result);
  const std::vector<std::string> records = Lines(ReadFile(root_ + "/outcomes.json"));
  ASSERT_EQ(2u, records.size());
  EXPECT_NE(std::string::npos, records[1].find("a1.zip")) << records[1];
  ExpectNothingLost(3);
  ExpectNoLeftovers();
}

TEST_F(RecordsTest, TheFixListKeepsItsLinesBeforeAFailedWrite) {
  MakeArchives(3);
  const VelmResult result = VelmWithDiskFullAt(2, "FixListWrite", {"/F", Arc("*.zip")});
  ExpectDiskWriteError(result);
  EXPECT_EQ(Arc("a0.zip") + " a0.7z\n", ReadFile(root_ + "/FILES.FIX"));
  ExpectNothingLost(3);
  ExpectNoLeftovers();
}

// A full disk, a quota and a file too large are all DOS error 101; the line
// after the report says which one it was.
TEST_F(RecordsTest, TheReportTellsAFullDiskFromAQuotaAndAFileTooLarge) {
  for (const int err : {ENOSPC, EDQUOT, EFBIG}) {
    SCOPED_TRACE(err);
    fs::remove_all(arcDir_);
    MakeArchives(1);
    program_ = "velm_faulty";
    env_["VELM_FAULT"] = "1:" + std::to_string(err) + ":LogWrite";
    const VelmResult result = Velm({"/L", Arc("*.zip")}, kConfig);
    ExpectDiskWriteError(result);
    EXPECT_NE(std::string::npos, result.screen.find(std::strerror(err))) << result.screen;
    ExpectNothingLost(1);
    ExpectNoLeftovers();
  }
}

TEST_F(RecordsTest, ANamedPipeWithoutAReaderIsReportedAndTheRunGoesOn) {
  MakeArchives(1);
  const std::string pipe = root_ + "/pipe";
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0644));
  for (const char* variable : {"VELMLOG", "VELMJSON"}) {
    SCOPED_TRACE(variable);
    env_[variable] = pipe;
    fs::remove(Arc("a0.7z"));
    Pack(Arc("a0.zip"), SomeFiles());
    const VelmResult result = Velm({Arc("*.zip")}, kConfig);
    EXPECT_EQ(0, result.exitCode) << result.screen;
    EXPECT_NE(std::string::npos, result.screen.find(pipe)) << result.screen;
    EXPECT_NE(std::string::npos, result.screen.find("a named pipe that no process reads"))
        << result.screen;
    EXPECT_EQ(SomeFiles(), Unpack(Arc("a0.7z")));
    env_[variable] = root_ + "/velm.log";
  }
}

TEST_F(RecordsTest, AFixListNameHoldingALinkIsReplacedNotWrittenThrough) {
  MakeArchives(1);
  const std::string victim = root_ + "/victim", other = root_ + "/other";
  WriteFile(victim, "someone's file\n");
  WriteFile(other, "someone else's file\n");
  for (const std::string plant : {"symlink", "hard link"}) {
    SCOPED_TRACE(plant);
    fs::remove(root_ + "/FILES.FIX");
    if (plant == "symlink") {
      fs::create_symlink(victim, root_ + "/FILES.FIX");
    } else {
      fs::create_hard_link(other, root_ + "/FILES.FIX");
    }
    fs::remove(Arc("a0.7z"));
    Pack(Arc("a0.zip"), SomeFiles());
    const VelmResult result = Velm({"/F", Arc("*.zip")}, kConfig);
    EXPECT_EQ(0, result.exitCode) << result.screen;
    EXPECT_EQ("someone's file\n", ReadFile(victim));
    EXPECT_EQ("someone else's file\n", ReadFile(other));
    EXPECT_FALSE(fs::is_symlink(root_ + "/FILES.FIX"));
    EXPECT_EQ(Arc("a0.zip") + " a0.7z\n", ReadFile(root_ + "/FILES.FIX"));
  }
}

TEST_F(RecordsTest, VelmsumNeverWritesThroughALinkAtItsTemporaryName) {
  const std::string victim = root_ + "/victim";
  WriteFile(victim, "someone's file\n");
  WriteFile(root_ + "/FILES.CRC", "/bin/true\n");
  fs::create_symlink(victim, root_ + "/VELM.CRC.new");
  std::string output;
  const int status = RunShell("cd " + ShellQuote(root_) + " && " + BuiltProgram("velmsum"), &output);
  EXPECT_EQ(0, status) << output;
  EXPECT_EQ("someone's file\n", ReadFile(victim));
  EXPECT_FALSE(fs::exists(root_ + "/VELM.CRC.new"));
  EXPECT_EQ(4u + 17u, ReadFile(root_ + "/VELM.CRC").size());
}

}  // namespace
}  // namespace e2e
