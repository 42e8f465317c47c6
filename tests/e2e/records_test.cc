// The log, VELMJSON and FILES.FIX: written entry by entry, a failed write is a
// run-time error that keeps what was written before it, a record file that
// cannot be opened (a named pipe without a reader included) ends the run before
// anything is touched, and a link planted at a fixed name is never written
// through.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "as_nobody.h"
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
  const VelmResult result = VelmWithDiskFullAt(10, "LogWrite", {"/L", Arc("*.zip")});
  ExpectDiskWriteError(result);
  // The line naming the configuration, then a block of seven lines for each
  // archive in the long form: the first block and the first line of the
  // second reached the file as they were written.
  const std::vector<std::string> lines = Lines(result.log);
  ASSERT_EQ(9u, lines.size()) << result.log;
  EXPECT_EQ("   " + Arc("a0.zip") + " ==> a0.7z", lines[3]);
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

// The summary record is promised however the run ends: a record file that
// cannot be opened (a folder that is not there, a named pipe that no process
// reads) ends the run before any archive is touched, with exit code 9.
TEST_F(RecordsTest, ARecordFileThatCannotBeOpenedEndsTheRunBeforeAnythingIsTouched) {
  MakeArchives(1);
  const std::string pipe = root_ + "/pipe";
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0644));
  const std::string missing = root_ + "/no such folder/records";
  const std::vector<std::tuple<const char*, std::string, std::string>> cases = {
      {"VELMLOG", pipe,
       "couldn't open/create the log file. " + pipe + " is a named pipe that no process reads."},
      {"VELMJSON", pipe,
       "Unable to open the JSON outcome file " + pipe + ", a named pipe that no process reads"},
      {"VELMLOG", missing, "couldn't open/create the log file."},
      {"VELMJSON", missing, "Unable to open the JSON outcome file " + missing},
  };
  const Files before = ReadTree(arcDir_);
  for (const auto& [variable, value, message] : cases) {
    SCOPED_TRACE(std::string(variable) + "=" + value);
    env_[variable] = value;
    const VelmResult result = Velm({Arc("*.zip")}, kConfig);
    EXPECT_EQ(9, result.exitCode) << result.screen;
    EXPECT_NE(std::string::npos, result.screen.find(message)) << result.screen;
    EXPECT_NE(std::string::npos, result.screen.find("No archive was touched")) << result.screen;
    EXPECT_EQ(before, ReadTree(arcDir_));
    EXPECT_FALSE(fs::exists(root_ + "/no such folder"));
    env_["VELMLOG"] = logPath_;
    env_.erase("VELMJSON");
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

// In a folder others may write, a link another user planted at a record's
// name or at the page is never followed: the run ends before anything is
// touched, the page is refused, and what the link names stays as it was. A
// link of root's own there is followed; a device as the page is refused.
TEST_F(RecordsTest, ALinkAnotherUserPlantedIsNeverFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "planting a link of another user's needs root";
  MakeArchives(1);
  const std::string shared = root_ + "/shared", victim = root_ + "/victim";
  fs::create_directories(shared);
  ASSERT_EQ(0, chmod(shared.c_str(), 01777));
  WriteFile(root_ + "/run.json",
            R"({"summary":{"converted":0},"exit_code":0})"
            "\n");
  const auto plant = [&](const std::string& at, const std::string& target, uid_t owner) {
    fs::remove(at);
    fs::create_symlink(target, at);
    ASSERT_EQ(0, lchown(at.c_str(), owner, owner));
  };
  const std::string planted = "a symbolic link that another user (uid 65534) owns in a folder "
                              "others may write: not followed";
  struct Case {
    const char* what;
    std::string variable;  // VELMLOG, VELMJSON, or "" for the page
    std::string at;        // where the link is planted
    std::string target;
    uid_t owner;
    std::string message;  // "" when the run goes on
  };
  const std::vector<Case> cases = {
      {"log", "VELMLOG", shared + "/velm.log", victim, kNobody,
       "couldn't open/create the log file. " + shared + "/velm.log is " + planted},
      {"records", "VELMJSON", shared + "/run.json", victim, kNobody,
       "Unable to open the JSON outcome file " + shared + "/run.json, " + planted},
      {"records, dangling", "VELMJSON", shared + "/run.json", root_ + "/made", kNobody,
       "Unable to open the JSON outcome file " + shared + "/run.json, " + planted},
      {"records, root's own link", "VELMJSON", shared + "/run.json", root_ + "/mine.json", 0, ""},
      {"page", "", shared + "/page.html", victim, kNobody,
       shared + "/page.html is a symbolic link: only a regular file is replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(victim, "someone's file\n");
    plant(c.at, c.target, c.owner);
    std::string output;
    int code = 0;
    if (c.variable.empty()) {
      code = RunShell(ShellQuote(BuiltProgram("velm")) + " --report --html=" + ShellQuote(c.at) +
                          " " + ShellQuote(root_ + "/run.json") + " 2>&1",
                      &output);
    } else {
      env_[c.variable] = c.at;
      const VelmResult result = Velm({Arc("*.zip")}, kConfig);
      code = result.exitCode;
      output = result.screen;
      env_["VELMLOG"] = logPath_;
      env_.erase("VELMJSON");
    }
    EXPECT_EQ("someone's file\n", ReadFile(victim));
    EXPECT_FALSE(fs::exists(root_ + "/made"));
    EXPECT_TRUE(fs::is_symlink(c.at));
    if (c.message.empty()) {
      EXPECT_EQ(0, code) << output;
      EXPECT_NE(std::string::npos, ReadFile(root_ + "/mine.json").find("\"summary\""));
      continue;
    }
    EXPECT_NE(0, code) << output;
    EXPECT_NE(std::string::npos, output.find(c.message)) << output;
    if (!c.variable.empty()) {
      EXPECT_EQ(9, code);
      EXPECT_TRUE(fs::exists(Arc("a0.zip")));
    }
  }
}

// The page goes to a fresh file of its own beside PAGE: a link at the name
// that an older velm wrote first is left alone, and a device is never replaced.
TEST_F(RecordsTest, ThePageIsWrittenFreshAndReplacesOnlyARegularFile) {
  const std::string victim = root_ + "/victim", page = root_ + "/page.html";
  WriteFile(victim, "someone's file\n");
  WriteFile(root_ + "/run.json",
            R"({"summary":{"converted":0},"exit_code":0})"
            "\n");
  fs::create_symlink(victim, page + ".new");
  const std::string report =
      ShellQuote(BuiltProgram("velm")) + " --report " + ShellQuote(root_ + "/run.json");
  std::string output;
  EXPECT_EQ(0, RunShell(report + " --html=" + ShellQuote(page) + " 2>&1", &output)) << output;
  EXPECT_EQ("someone's file\n", ReadFile(victim));
  EXPECT_NE(std::string::npos, ReadFile(page).find("<!DOCTYPE html>"));
  EXPECT_EQ(fs::file_type::regular, fs::symlink_status(page).type());
  EXPECT_EQ(7, RunShell(report + " --html=/dev/null 2>&1", &output)) << output;
  EXPECT_NE(std::string::npos,
            output.find("/dev/null is a character device: only a regular file is replaced"))
      << output;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  for (const std::string& name : NamesBelow(root_)) {
    if (name != "page.html.new") {
      EXPECT_EQ(std::string::npos, name.find("page.html.")) << name;
    }
  }
}

}  // namespace
}  // namespace e2e
