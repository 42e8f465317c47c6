// The dry run (--dry-run, -n): a plan that runs no program and changes
// nothing, and that a later real run follows archive by archive.

#include <sys/stat.h>
#include <utime.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "velm_fixture.h"

namespace e2e {
namespace {

using nlohmann::json;

// Every name below `dir` with its size and time stamp: what "changes
// nothing" is checked against.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> snapshot;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    lstat(e.path().c_str(), &st);
    snapshot[fs::relative(e.path(), dir).string()] =
        std::to_string(st.st_mode) + " " + std::to_string(e.is_regular_file() ? st.st_size : 0) +
        " " + std::to_string(st.st_mtime);
  }
  return snapshot;
}

// The archive records of a VELMJSON file: path to what became (or would
// become) of it and why.
std::map<std::string, std::string> Outcomes(const std::string& path, bool planned) {
  std::map<std::string, std::string> outcomes;
  std::istringstream lines(ReadFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    const json record = json::parse(line);
    if (record.contains("summary")) continue;
    if (planned) {
      EXPECT_EQ("planned", record["outcome"]) << line;
    }
    std::string what = record[planned ? "plan" : "outcome"].get<std::string>();
    if (record.contains("reason")) what += " " + record["reason"].get<std::string>();
    if (record.contains("now")) what += " now " + record["now"].get<std::string>();
    outcomes[record["path"].get<std::string>()] = what;
  }
  return outcomes;
}

// The summary record of a VELMJSON file: the counts that a plan can know
// (not nested archives, which are examined when converted, nor sizes) and
// the exit code.
std::map<std::string, int64_t> PlannableCounts(const std::string& path) {
  std::map<std::string, int64_t> counts;
  std::istringstream lines(ReadFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    const json record = json::parse(line);
    if (!record.contains("summary")) continue;
    for (const auto& [key, value] : record["summary"].items()) {
      static const std::set<std::string> unknowable = {"nested", "old_bytes", "old_kilobytes",
                                                       "new_bytes", "new_kilobytes"};
      if (value.is_number_integer() && !unknowable.contains(key)) counts[key] = value.get<int>();
    }
    counts["exit_code"] = record["exit_code"].get<int>();
  }
  return counts;
}

class DryRunTest : public VelmTest {
 protected:
  DryRunTest() { env_["VELMJSON"] = jsonPath_; }

  // A mixed collection: archives that convert (one in a subdirectory, one
  // holding a nested archive), a /P target, an old one, a type without
  // UNARC=, one whose unpacker is missing, an executable that is no known
  // self-extractor, and one named through a list file.
  void MakeCollection() {
    Pack(Arc("a.zip"), SomeFiles());
    Pack(root_ + "/inner/in.zip", SomeFiles());
    Pack(Arc("nest.lzh"), {{"in.zip", ReadFile(root_ + "/inner/in.zip")}, {"x.txt", "x\n"}});
    Pack(Arc("sub/deep.arj"), SomeFiles());
    Pack(Arc("b.zip"), SomeFiles());
    WriteFile(Arc("b.7z"), "an archive of the user's");
    Pack(Arc("old.zip"), SomeFiles());
    struct utimbuf long_ago {
      978307200, 978307200
    };  // 2001
    utime(Arc("old.zip").c_str(), &long_ago);
    WriteFile(Arc("d.zoo"), "no unpacker configured");
    WriteFile(Arc("e.arc"), "its unpacker is missing");
    WriteFile(Arc("prog.exe"), "MZ not a self-extractor");
    Pack(root_ + "/other/h.zip", SomeFiles());
    WriteFile(root_ + "/list.txt", root_ + "/other/*.zip\n");
  }

  static std::string Config() {
    return "UNARC=ZIP unzip -o %1 >NUL\nUNARC=ARJ arj x -y -i %1 >NUL\n"
           "UNARC=LZH 7zz x -y -bso0 -bsp0 %1\nUNARC=7Z 7zz x -y -bso0 -bsp0 %1\n"
           "UNARC=ARC no-such-nomarch %1\n"
           "ARC=ZIP zip -q -X -r %1 .\nARC=ARJ arj a -y -i -r -x.* %1 >NUL\n"
           "ARC=LZH jlha aq %1 *\nARC=7Z 7zz a -t7z -bso0 -bsp0 %1\nARC=ARC arc anw %1 *\n"
           "ARC=ZOO zoo a %1 *\nDEFAULT=7Z\nAGE=365\nSFX=ZIP 84848 PK^C^D\n"
           "PRE=" +
           std::string("hook") + " %1\n";
  }

  void MakeHook() {
    const std::string hook = cfgDir_ + "/hook";
    WriteFile(hook, "#!/bin/sh\necho \"$1\" >> " + ShellQuote(hookLog_) + "\n");
    chmod(hook.c_str(), 0755);
  }

  std::string jsonPath_ = root_ + "/outcomes.json";
  std::string hookLog_ = root_ + "/hook-ran";
};

TEST_F(DryRunTest, PlanChangesNothingAndTheRealRunFollowsIt) {
  MakeCollection();
  MakeHook();
  // The ARJ archive is named twice: the run converts it once and then finds
  // it no more.
  std::vector<std::string> args = {"/R", "/P", "/X", "/F", "/L", "/E7Z"};
  args.insert(args.end(), {arcDir_ + "/*.*", "@" + root_ + "/list.txt", arcDir_ + "/*.arj"});
  WriteFile(cfgDir_ + "/VELM.CFG", Config());
  const auto before = Snapshot(root_);
  std::vector<std::string> dryArgs = {"-n"};
  dryArgs.insert(dryArgs.end(), args.begin(), args.end());

  VelmResult plan = VelmWithoutConfig(dryArgs);

  // A missing unpacker and an executable set aside fail the run, and so the plan.
  EXPECT_EQ(2, plan.exitCode) << plan.screen;
  // Nothing ran and nothing changed; only the plan's own records were written.
  const auto planned = Outcomes(jsonPath_, true);
  const auto plannedCounts = PlannableCounts(jsonPath_);
  fs::remove(jsonPath_);
  fs::remove(logPath_);
  EXPECT_EQ(before, Snapshot(root_));
  EXPECT_NE(std::string::npos,
            plan.screen.find("a.zip              ==>  a.7z           -- Would convert"))
      << plan.screen;
  EXPECT_NE(std::string::npos, plan.screen.find("Nested archives are examined when converted."))
      << plan.screen;
  EXPECT_NE(std::string::npos, plan.screen.find(SummaryLine("Would convert: ", 4))) << plan.screen;
  EXPECT_NE(std::string::npos, plan.screen.find("no-such-nomarch not found")) << plan.screen;
  EXPECT_NE(std::string::npos, plan.screen.find(SummaryLine("Would fail:    ", 1))) << plan.screen;
  EXPECT_NE(
      std::string::npos,
      plan.screen.find("\n  not a known SFX type: 1\n    arc/prog.exe  -- would be kept as prog.e!e\n"))
      << plan.screen;
  const std::map<std::string, std::string> expected = {
      {Arc("a.zip"), "converted"},
      {Arc("nest.lzh"), "converted"},
      {Arc("sub/deep.arj"), "converted"},
      {Arc("b.zip"), "skipped targetExists"},
      {Arc("old.zip"), "ageSkipped"},
      {Arc("d.zoo"), "skipped notConfigured"},
      {Arc("e.arc"), "skipped unpackerMissing"},
      {Arc("prog.exe"), "unknownSfx now " + Arc("prog.e!e")},
      {root_ + "/other/h.zip", "converted"},
  };
  EXPECT_EQ(expected, planned);

  VelmResult real = VelmWithoutConfig(args);

  EXPECT_EQ(planned, Outcomes(jsonPath_, false)) << real.screen;
  EXPECT_EQ(plannedCounts, PlannableCounts(jsonPath_)) << real.screen;
  EXPECT_EQ(real.exitCode, plan.exitCode) << real.screen;
  // The executable set aside says where it went, on the list and in the log.
  EXPECT_NE(std::string::npos,
            real.screen.find("\n  not a known SFX type: 1\n    arc/prog.exe  -- kept as prog.e!e\n"))
      << real.screen;
  EXPECT_NE(std::string::npos, real.log.find("   kept as prog.e!e\n")) << real.log;
  EXPECT_TRUE(fs::exists(hookLog_));
  EXPECT_TRUE(fs::exists(root_ + "/FILES.FIX"));
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.7z")));
  ExpectNoLeftovers();
}

TEST_F(DryRunTest, MistypedOptionBeforeSwitchesNoLongerConvertsForReal) {
  // Read as a file specification, this once converted OLD.ARJ for real.
  Pack(Arc("OLD.ARJ"), SomeFiles());
  const Files before = ReadTree(arcDir_);

  for (const char* option : {"--dry-run", "-n"}) {
    VelmResult r = Velm({option, "/Y-", "/EZIP", arcDir_ + "/*.ARJ"});

    EXPECT_EQ(0, r.exitCode) << r.screen;
    EXPECT_EQ(before, ReadTree(arcDir_));
    EXPECT_NE(std::string::npos, r.screen.find("-- Would convert")) << r.screen;
    EXPECT_EQ(std::string::npos, r.screen.find("No extension given")) << r.screen;
    EXPECT_EQ(std::string::npos, r.log.find("No extension given")) << r.log;
  }
}

TEST_F(DryRunTest, OriginalTypeTestModeAndProtectedTargetsArePlannedToo) {
  Pack(Arc("a.zip"), SomeFiles());
  Pack(Arc("b.arj"), SomeFiles());
  Pack(root_ + "/other/h.zip", SomeFiles());
  WriteFile(root_ + "/other/h.7z", "read-only target");
  chmod((root_ + "/other/h.7z").c_str(), 0444);
  WriteFile(cfgDir_ + "/VELM.CFG", BundledConfig());
  const auto before = Snapshot(root_);

  VelmResult same = VelmWithoutConfig({"-n", "/O", arcDir_ + "/*.*"});
  VelmResult test = VelmWithoutConfig({"-n", "/T", arcDir_ + "/*.*"});
  fs::remove(jsonPath_);
  VelmResult Protected = VelmWithoutConfig({"--dry-run", "/E7Z", root_ + "/other/*.zip"});

  EXPECT_EQ(0, same.exitCode) << same.screen;
  EXPECT_NE(std::string::npos, same.screen.find("a.zip              ==>  a.zip")) << same.screen;
  EXPECT_NE(std::string::npos, same.screen.find("b.arj              ==>  b.arj")) << same.screen;
  EXPECT_EQ(0, test.exitCode) << test.screen;
  EXPECT_NE(std::string::npos, test.screen.find("<TESTING>      -- Would test")) << test.screen;
  EXPECT_NE(std::string::npos, test.screen.find(SummaryLine("Would test:    ", 2))) << test.screen;
  EXPECT_NE(std::string::npos, Protected.screen.find("exists with special file attributes"))
      << Protected.screen;
  const std::map<std::string, std::string> expected = {
      {root_ + "/other/h.zip", "skipped targetProtected"}};
  EXPECT_EQ(expected, Outcomes(jsonPath_, true));
  fs::remove(jsonPath_);
  fs::remove(logPath_);
  EXPECT_EQ(before, Snapshot(root_));
}

}  // namespace
}  // namespace e2e
