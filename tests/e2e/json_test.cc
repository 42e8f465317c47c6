// The VELMJSON outcome file of a mixed run: one record for every archive
// velm takes up, and a summary that agrees with the screen and the exit code.

#include <signal.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "velm_fixture.h"

namespace e2e {
namespace {

using nlohmann::json;

// Reads the outcome file as one JSON document per line, in file order, so the summary is the last
// element. A line that is not valid JSON makes json::parse throw and fails the test. An empty or
// missing file yields an empty vector, which the callers check before reading the summary.
std::vector<json> Records(const std::string& path) {
  std::vector<json> records;
  std::istringstream lines(ReadFile(path));
  for (std::string line; std::getline(lines, line);) records.push_back(json::parse(line));
  return records;
}

/// A size line of the summary as the screen shows it (C locale).
std::string SizeLine(const std::string& label, int64_t bytes, int64_t kilobytes) {
  // Right-aligns the byte count in a field of seven characters; longer counts are left as they
  // are. For example, 12345 becomes "  12345", giving "Old size:    12345 bytes  (12k)" when 12
  // kilobytes are passed.
  std::string digits = std::to_string(bytes);
  if (digits.size() < 7) digits.insert(0, 7 - digits.size(), ' ');
  return label + digits + " bytes  (" + std::to_string(kilobytes) + "k)";
}

// Lets a test stop velm at a known point: HoldingConfig installs an unzip that parks on one
// archive, and SignalWhenHeld acts once that unzip reports that it is parked.
class JsonTest : public VelmTest {
 protected:
  // An unzip that, for the archive named `held`, writes its process id to
  // started_ and waits there (a minute at most) until the test acts.
  std::string HoldingConfig(const std::string& held) {
    // The process id goes to a temporary file and is then renamed into place, so WaitForFile never
    // sees a half-written id. The wait is 1200 × 0.05 s = 60 s; after that the script falls
    // through to the real unzip, as it does at once for any other archive.
    WriteFile(cfgDir_ + "/holdunzip",
              "#!/bin/sh\ncase \"$*\" in *" + held + "*)\n  echo $$ > " + ShellQuote(started_) +
                  ".tmp && mv " + ShellQuote(started_) + ".tmp " + ShellQuote(started_) +
                  "\n  i=0; while [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done;;\n"
                  "esac\nexec unzip -o -qq \"$@\"\n");
    // The script must be executable, because velm runs it through the UNARC template.
    fs::permissions(cfgDir_ + "/holdunzip", fs::perms::owner_all);
    return "UNARC=ZIP " + cfgDir_ + "/holdunzip %1\nARC=7Z 7zz a -t7z -sae -bso0 -bsp0 %1\n"
           "DEFAULT=7Z\nSWITCH=/Y-\n";
  }
  // Once the held unzip has started, sends `signal` to velm and ends the unzip.
  void SignalWhenHeld(int signal) {
    // Removes a started file left by an earlier run, so the wait cannot succeed before this run's
    // unzip is parked.
    fs::remove(started_);
    whileRunning_ = [this, signal](pid_t pid) {
      // A failing ASSERT here only returns from the lambda, so no signal is sent.
      ASSERT_TRUE(WaitForFile(started_)) << "the unzip was never held";
      kill(pid, signal);
      // $$ is the id of the waiting shell, which has not yet reached exec. After SIGKILL, velm
      // cannot end its own child, so the test ends that shell itself.
      if (signal == SIGKILL) kill(std::stoi(ReadFile(started_)), SIGKILL);
    };
  }
  // This initializer reads root_ from the base class, which is already constructed when it runs.
  const std::string started_ = root_ + "/started";
};

// The summary counts what happened, however the run ends: stopped by SIGTERM
// while an archive is under way, or refused a work subdirectory that another
// run holds. Its counts are those of the archive records before it.
TEST_F(JsonTest, TheSummaryCountsWhatHappenedHoweverTheRunEnds) {
  const std::string jsonPath = root_ + "/outcomes.json";
  env_["VELMJSON"] = jsonPath;
  struct Case {
    const char* label;
    bool heldByAnotherRun;
    int exitCode;
  };
  // 128 + SIGTERM is 143, the shell's code for a process ended by that signal. Exit code 5 is what
  // velm returns when it is refused a work subdirectory.
  for (const Case& c : {Case{"SIGTERM", false, 128 + SIGTERM}, Case{"work held", true, 5}}) {
    SCOPED_TRACE(c.label);
    // Each case starts with no outcome file and three fresh archives, so nothing converted in the
    // first case carries into the second.
    fs::remove(jsonPath);
    fs::remove_all(arcDir_);
    for (const char* name : {"a0.zip", "a1.zip", "a2.zip"}) Pack(Arc(name), SomeFiles());
    // Clears the hook of the previous case. In the "work held" case no unzip is ever parked, so a
    // leftover hook would wait in vain and fail.
    whileRunning_ = nullptr;
    if (c.heldByAnotherRun) {
      // A Z.I_P directory with a mark that names some other process stands in for a work
      // subdirectory that another run holds.
      fs::create_directories(root_ + "/Z.I_P");
      WriteFile(root_ + "/Z.I_P.VELM", "velm-work 4242:1@node7\n");
    } else {
      SignalWhenHeld(SIGTERM);
    }
    const VelmResult r = Velm({Arc("*.zip")}, HoldingConfig("a1.zip"));
    EXPECT_EQ(c.exitCode, r.exitCode) << r.screen;
    const std::vector<json> records = Records(jsonPath);
    ASSERT_FALSE(records.empty()) << r.screen;
    const json& summary = records.back().at("summary");
    uint64_t converted = 0;
    // The bound i + 1 < size leaves out the summary record. If the summary is the only record, the
    // loop does not run and the expected count is 0.
    for (size_t i = 0; i + 1 < records.size(); ++i) {
      if (records[i].at("outcome") == "converted") ++converted;
    }
    EXPECT_EQ(converted, summary.at("converted")) << records.back().dump();
    EXPECT_EQ(0, summary.at("corrupted")) << records.back().dump();
    EXPECT_EQ(c.exitCode, records.back().at("exit_code"));
    EXPECT_TRUE(fs::exists(Arc("a1.zip"))) << "the archive under way keeps its original";
    // Removes the directory and mark that were made to look held, so they do not remain after the
    // case.
    fs::remove_all(root_ + "/Z.I_P");
    fs::remove(root_ + "/Z.I_P.VELM");
  }
}

// A run killed on the way and run again with the same VELMJSON file, as the
// docs tell, reports as one run of the same tree does: each archive's last
// record is its outcome, and the killed run is named once.
TEST_F(JsonTest, AReportAfterAKilledRunAndItsReRunIsThatOfOneRun) {
  // Both trees are made identically, each with three good zips and one cut-short zip. The broken
  // archive gives exit code 2 in every run.
  const std::string once = root_ + "/once", twice = root_ + "/twice";
  for (const std::string& tree : {once, twice}) {
    for (const char* name : {"a0.zip", "a1.zip", "a2.zip"}) Pack(tree + "/" + name, SomeFiles());
    WriteFile(tree + "/broken.zip", "PK\x03\x04 cut short");
  }
  env_["VELMJSON"] = root_ + "/once.json";
  // No archive name contains "nothing-held", so the held unzip passes every archive straight to
  // the real unzip.
  const VelmResult one = Velm({"/J1", once + "/*.zip"}, HoldingConfig("nothing-held"));
  EXPECT_EQ(2, one.exitCode) << one.screen;

  env_["VELMJSON"] = root_ + "/twice.json";
  SignalWhenHeld(SIGKILL);
  const VelmResult killed = Velm({"/J1", twice + "/*.zip"}, HoldingConfig("a1.zip"));
  EXPECT_EQ(128 + SIGKILL, killed.exitCode) << killed.screen;
  // Clears the hook and the started file, so the re-run neither signals nor waits.
  whileRunning_ = nullptr;
  fs::remove(started_);
  const VelmResult again = Velm({"/J1", twice + "/*.zip"}, HoldingConfig("nothing-held"));
  EXPECT_EQ(2, again.exitCode) << again.screen;

  std::string oneReport, twiceReport;
  const std::string velm = ShellQuote(BuiltProgram("velm")) + " --report ";
  EXPECT_EQ(2, RunShell(velm + ShellQuote(root_ + "/once.json") + " 2>/dev/null", &oneReport));
  // Only the second report keeps stderr, which is where the killed-run notice is expected. The
  // notice is cut out below, and the rest must equal the first report.
  EXPECT_EQ(2, RunShell(velm + ShellQuote(root_ + "/twice.json") + " 2>&1", &twiceReport));
  const std::string named =
      "velm: " + root_ + "/twice.json:1: a run that did not end, run again after it\n";
  const size_t at = twiceReport.find(named);
  ASSERT_NE(std::string::npos, at) << twiceReport;
  twiceReport.erase(at, named.size());
  EXPECT_EQ(std::string::npos, twiceReport.find("did not end")) << twiceReport;
  // Rewrites every path in the second tree to the first tree's path, so that equal reports compare
  // equal. The string once never contains twice, so the loop ends.
  for (size_t from; (from = twiceReport.find(twice)) != std::string::npos;) {
    twiceReport.replace(from, twice.size(), once);
  }
  EXPECT_EQ(oneReport, twiceReport);
  ExpectNoLeftovers();
}

TEST_F(JsonTest, MixedRunRecordsEveryArchiveAndTheSummary) {
  Pack(Arc("a.zip"), SomeFiles());
  Pack(Arc("broken.zip"), SomeFiles());
  const std::string whole = ReadFile(Arc("broken.zip"));
  // An archive cut to half its size must give the corrupt outcome.
  WriteFile(Arc("broken.zip"), whole.substr(0, whole.size() / 2));
  Pack(Arc("skip.zip"), SomeFiles());
  // With SCANV set, the EICAR test file must give virusFound.
  Pack(Arc("sick.zip"), {{"readme.txt", "hello\n"}, {"eicar.com", Eicar()}});
  Pack(root_ + "/inner/inner.zip", {{"deep.txt", "deep\n"}});
  // outer.zip holds inner.zip, which gives nested 1. inner.zip has no record of its own.
  Pack(Arc("outer.zip"), {{"top.txt", "top\n"}, {"inner.zip", ReadFile(root_ + "/inner/inner.zip")}});
  Pack(Arc("d.zip"), SomeFiles());
  WriteFile(Arc("d.7z"), "an archive that /P protects");
  Pack(Arc("old.zip"), SomeFiles());
  // With AGE=365, an archive dated in 2001 is age-skipped.
  ASSERT_EQ(0, RunShell("touch -d 2001-02-03 " + ShellQuote(Arc("old.zip"))));
  WriteFile(Arc("junk.exe"), std::string(4096, 'j'));
  // Sizes are taken before the run, because conversion replaces the originals.
  std::map<std::string, int64_t> sizes;
  for (const auto& [name, content] : ReadTree(arcDir_))
    sizes[arcDir_ + "/" + name] = static_cast<int64_t>(content.size());

  const std::string hook = root_ + "/pre";
  // The hook's exit code 101 for skip.zip gives skipped with the reason "hook"; every other
  // archive passes with 0.
  WriteFile(hook, "#!/bin/sh\ncase \"$1\" in */skip.zip) exit 101;; esac\nexit 0\n");
  chmod(hook.c_str(), 0755);
  const std::string jsonPath = root_ + "/outcomes.json";
  env_["VELMJSON"] = jsonPath;
  env_["SCANV"] = SourcePath("examples");

  VelmResult r = Velm({"/V", "/X", "/P", "/E7Z", arcDir_ + "/*.zip", arcDir_ + "/*.exe"},
                      BundledConfig("PRE=" + hook + " %1\nAGE=365\n"));

  EXPECT_EQ(1, r.exitCode) << r.screen;
  const std::vector<json> records = Records(jsonPath);
  ASSERT_FALSE(records.empty());
  struct Expected {
    std::string name, outcome, reason;
    bool converted;
    int nested;
  };
  const std::vector<Expected> table = {
      {"a.zip", "converted", "", true, 0},          {"broken.zip", "corrupt", "", false, 0},
      {"d.zip", "skipped", "targetExists", false, 0}, {"old.zip", "ageSkipped", "", false, 0},
      {"outer.zip", "converted", "", true, 1},      {"sick.zip", "virusFound", "", false, 0},
      {"skip.zip", "skipped", "hook", false, 0},    {"junk.exe", "unknownSfx", "", false, 0},
  };
  // Expects one record per table entry plus the summary, and nothing for the nested inner.zip.
  ASSERT_EQ(table.size() + 1, records.size()) << r.screen;
  int64_t oldBytes = 0, newBytes = 0;
  for (const Expected& e : table) {
    const std::string path = Arc(e.name);
    SCOPED_TRACE(e.name);
    // The summary record has no path, so value() returns "" for it and it never matches.
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const json& j) { return j.value("path", "") == path; });
    ASSERT_NE(records.end(), found);
    const json& record = *found;
    EXPECT_EQ(e.outcome, record.at("outcome"));
    EXPECT_EQ(e.reason, record.value("reason", ""));
    EXPECT_EQ(e.nested, record.value("nested", 0));
    EXPECT_EQ(Upper(ExtensionOf(e.name)), record.at("type"));
    EXPECT_EQ("7Z", record.at("target"));
    EXPECT_EQ(sizes[path], record.at("old_size"));
    if (e.converted) {
      // Replaces the extension with .7z, so outer.zip becomes arcDir_/outer.7z.
      const std::string newPath = arcDir_ + "/" + fs::path(e.name).stem().string() + ".7z";
      EXPECT_EQ(static_cast<int64_t>(fs::file_size(newPath)), record.at("new_size"));
      // Only a.zip and outer.zip add to the byte totals, since they are the only archives
      // converted.
      oldBytes += sizes[path];
      newBytes += record.at("new_size").get<int64_t>();
    } else {
      EXPECT_EQ(0, record.at("new_size"));
    }
  }

  const json& last = records.back();
  EXPECT_EQ(1, last.at("exit_code"));
  const json& summary = last.at("summary");
  EXPECT_EQ(oldBytes, summary.at("old_bytes"));
  EXPECT_EQ(newBytes, summary.at("new_bytes"));
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"Converted: ", "converted"}, {"Nested:    ", "nested"},  {"Corrupted: ", "corrupted"},
      {"Infected:  ", "infected"},  {"Skipped:   ", "skipped"}, {"Age skip:  ", "age_skipped"},
  };
  for (const auto& [label, key] : lines)
    EXPECT_NE(std::string::npos, r.screen.find(SummaryLine(label, summary.at(key).get<long>())))
        << key << "\n" << r.screen;
  // junk.exe, set aside as no known self-extractor, is a failure too.
  const std::map<std::string, long> counts = {{"converted", 2}, {"nested", 1},  {"corrupted", 2},
                                               {"infected", 1},  {"skipped", 2}, {"age_skipped", 1}};
  for (const auto& [key, count] : counts) EXPECT_EQ(count, summary.at(key).get<long>()) << key;
  // The kilobyte figure comes from the summary, so this checks only that the screen agrees with
  // the file.
  EXPECT_NE(std::string::npos,
            r.screen.find(SizeLine("Old size:  ", oldBytes, summary.at("old_kilobytes").get<int64_t>())))
      << r.screen;
  EXPECT_NE(std::string::npos,
            r.screen.find(SizeLine("New size:  ", newBytes, summary.at("new_kilobytes").get<int64_t>())))
      << r.screen;
}

// However a run ends, the file's last record tells how: a script must never
// take a run that ended early for one that found nothing to do.
TEST_F(JsonTest, EveryWayOutEndsWithTheSummaryAndItsExitCode) {
  Pack(Arc("a.zip"), SomeFiles());
  const std::string jsonPath = root_ + "/outcomes.json";
  env_["VELMJSON"] = jsonPath;
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string config;
    int exitCode;
  };
  // Exit codes: an unknown target gives 4, no configuration gives 3, and a test run gives 0.
  const std::vector<Case> cases = {
      {"untargetable", {"/EXYZ", Arc("a.zip")}, BundledConfig(), 4},
      {"noConfiguration", {Arc("a.zip")}, "", 3},
      {"testRun", {"/T", Arc("a.zip")}, BundledConfig(), 0},
  };
  WriteFile(Arc("a.7z"), std::string(5000, 'x'));  // not the new archive of a test
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(jsonPath);
    // The first case writes VELM.CFG; removing it makes the noConfiguration case really run
    // without one.
    fs::remove(cfgDir_ + "/VELM.CFG");
    const VelmResult r = c.config.empty() ? VelmWithoutConfig(c.args) : Velm(c.args, c.config);
    EXPECT_EQ(c.exitCode, r.exitCode) << r.screen;
    const std::vector<json> records = Records(jsonPath);
    ASSERT_FALSE(records.empty()) << r.screen;
    EXPECT_EQ(c.exitCode, records.back().at("exit_code"));
    // No case makes a new archive, so new_bytes must stay 0 even though a.7z already exists.
    EXPECT_EQ(0, records.back().at("summary").at("new_bytes"));
  }
}

TEST_F(JsonTest, AnUnusableOutcomeFileIsReportedAfterTheBanner) {
  Pack(Arc("a.zip"), SomeFiles());
  // The directory does not exist, so the outcome file cannot be opened.
  env_["VELMJSON"] = root_ + "/no/such/dir/outcomes.json";

  VelmResult r = Velm({"/T", Arc("a.zip")});

  const size_t banner = r.screen.find("VELM (tm)");
  const size_t message = r.screen.find("Unable to open the JSON outcome file");
  ASSERT_NE(std::string::npos, message) << r.screen;
  // If the banner is missing, find returns npos, the largest value, so this check fails.
  EXPECT_LT(banner, message) << r.screen;
}

}  // namespace
}  // namespace e2e
