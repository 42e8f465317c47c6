// Parallel conversion (/Jn): the same collection converted by one worker and
// by several ends the same way, and stopping a run with several archives in
// flight keeps every original.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "velm_fixture.h"

namespace e2e {
namespace {

using nlohmann::json;

class ParallelTest : public VelmTest {
 protected:
  // A mixed collection below `dir`: plain archives of four types, two that
  // compete for one new name, a nested one, a broken one, an infected one,
  // one a PRE hook skips, one /P protects, an old one, a junk executable and
  // a subdirectory.
  void MakeCollection(const std::string& dir) {
    for (int i = 0; i < 6; ++i) {
      Pack(dir + "/z" + std::to_string(i) + ".zip",
           {{"n" + std::to_string(i) + ".txt", std::string(100 + i * 37, 'a' + i) + "\n"}});
    }
    Pack(dir + "/j.arj", SomeFiles());
    Pack(dir + "/l.lzh", SomeFiles());
    Pack(dir + "/c.arc", SomeFiles());
    Pack(dir + "/same.zip", {{"from-zip.txt", "zip\n"}});
    Pack(dir + "/same.arj", {{"from-arj.txt", "arj\n"}});
    Pack(root_ + "/inner/inner.zip", {{"deep.txt", "deep\n"}});
    Pack(dir + "/outer.zip",
         {{"top.txt", "top\n"}, {"inner.zip", ReadFile(root_ + "/inner/inner.zip")}});
    fs::remove_all(root_ + "/inner");
    Pack(dir + "/broken.zip", SomeFiles());
    const std::string whole = ReadFile(dir + "/broken.zip");
    WriteFile(dir + "/broken.zip", whole.substr(0, whole.size() / 2));
    Pack(dir + "/sick.zip", {{"readme.txt", "hello\n"}, {"eicar.com", Eicar()}});
    Pack(dir + "/skip.zip", SomeFiles());
    Pack(dir + "/kept.zip", SomeFiles());
    WriteFile(dir + "/kept.7z", "an archive that /P protects");
    Pack(dir + "/old.zip", SomeFiles());
    ASSERT_EQ(0, RunShell("touch -d 2001-02-03 " + ShellQuote(dir + "/old.zip")));
    WriteFile(dir + "/junk.exe", std::string(4096, 'j'));
    for (int i = 0; i < 3; ++i) {
      Pack(dir + "/sub/s" + std::to_string(i) + ".zip", {{"s.txt", std::to_string(i) + "\n"}});
    }
    Pack(dir + "/sub/deeper/d.arj", SomeFiles());
  }

  struct Converted {
    VelmResult result;
    std::string summary;              ///< the transcript from the summary on
    std::multiset<std::string> outcomes;  ///< VELMJSON records, paths relative
    json counters;                     ///< the VELMJSON summary, time left out
    std::multiset<std::string> fixes;  ///< FILES.FIX lines, paths relative
  };

  // Converts a copy of the collection (made once, copied with its time
  // stamps) with `jobs` workers.
  Converted ConvertCopy(const std::string& name, int jobs) {
    const std::string dir = root_ + "/" + name;
    if (!fs::exists(root_ + "/collection")) MakeCollection(root_ + "/collection");
    EXPECT_EQ(0, RunShell("cp -a " + ShellQuote(root_ + "/collection") + " " + ShellQuote(dir)));
    const std::string hook = root_ + "/pre";
    WriteFile(hook, "#!/bin/sh\ncase \"$1\" in */skip.zip) exit 101;; esac\nexit 0\n");
    chmod(hook.c_str(), 0755);
    env_["VELMJSON"] = root_ + "/" + name + ".json";
    env_["SCANV"] = SourcePath("examples");
    Converted c;
    c.result = Velm({"/R", "/V", "/X", "/P", "/F", "/E7Z", "/J" + std::to_string(jobs), dir + "/*.*"},
                    BundledConfig("PRE=" + hook + " %1\nAGE=365\n"));
    const size_t at = c.result.screen.find("Converted:");
    const size_t end = c.result.screen.find("Time:");
    if (at != std::string::npos) c.summary = c.result.screen.substr(at, end - at);
    for (size_t p; (p = c.summary.find(name + "/")) != std::string::npos;) {
      c.summary.erase(p, name.size() + 1);
    }
    for (const std::string& line : Lines(ReadFile(root_ + "/" + name + ".json"))) {
      json record = json::parse(line);
      record.erase("time");
      // How the run was made, what it is called, and what its programs wrote
      // where a worker catches their output in another way, are not what it did.
      for (const char* key : {"command", "started", "run", "errors"}) record.erase(key);
      if (record.contains("path")) {
        record["path"] = fs::relative(record["path"].get<std::string>(), dir).string();
        if (record.contains("now")) {
          record["now"] = fs::relative(record["now"].get<std::string>(), dir).string();
        }
        c.outcomes.insert(record.dump());
      } else {
        c.counters = record;
      }
    }
    for (const std::string& line : Lines(ReadFile(root_ + "/FILES.FIX"))) {
      c.fixes.insert(line.substr(line.find(name) + name.size()));
    }
    fs::remove(root_ + "/FILES.FIX");
    return c;
  }

  // The members of a new archive; a nested new archive by its own members,
  // since its time stamps are those of its conversion.
  std::string Members(const std::string& archive) {
    std::string text;
    for (const auto& [name, content] : Unpack(archive)) {
      text += name + "\n";
      if (ExtensionOf(name) == "7Z") {
        const std::string nested = root_ + "/nested" + std::to_string(stageCount_++) + ".7z";
        WriteFile(nested, content);
        text += Members(nested);
        fs::remove(nested);
      } else {
        text += content;
      }
    }
    return text;
  }

  // Every file below both directories, new archives by their members.
  void ExpectSameTrees(const std::string& one, const std::string& other) {
    EXPECT_EQ(NamesBelow(one), NamesBelow(other));
    for (const auto& [name, content] : ReadTree(one)) {
      const std::string theirs = other + "/" + name;
      if (ExtensionOf(name) == "7Z" && name != "kept.7z") {
        EXPECT_EQ(Members(one + "/" + name), Members(theirs)) << name;
      } else {
        EXPECT_EQ(content, ReadFile(theirs)) << name;
      }
    }
  }
};

TEST_F(ParallelTest, FourWorkersEndLikeOne) {
  const Converted one = ConvertCopy("one", 1);
  const Converted four = ConvertCopy("four", 4);
  ExpectSameTrees(root_ + "/one", root_ + "/four");
  EXPECT_EQ(one.result.exitCode, four.result.exitCode) << four.result.screen;
  EXPECT_EQ(1, one.result.exitCode) << one.result.screen;
  EXPECT_EQ(one.summary, four.summary) << four.result.screen;
  EXPECT_NE(std::string::npos, one.summary.find(SummaryLine("Converted: ", 14))) << one.summary;
  EXPECT_EQ(one.outcomes, four.outcomes);
  EXPECT_EQ(one.counters, four.counters);
  EXPECT_FALSE(one.fixes.empty());
  EXPECT_EQ(one.fixes, four.fixes);
  // Of two archives that would make one new name, the first found wins in
  // both runs, and the other stays as it was.
  EXPECT_TRUE(fs::exists(root_ + "/four/same.7z"));
  EXPECT_EQ(1, fs::exists(root_ + "/four/same.zip") + fs::exists(root_ + "/four/same.arj"));
  EXPECT_NE(std::string::npos, four.result.screen.find(" J4")) << four.result.screen;
  ExpectNoLeftovers();
}

// A worker that kept its main process's descriptors held the lock of the
// start directory after the main process had let it go: the archives that
// the second specification found there were skipped as another run's.
TEST_F(ParallelTest, ASecondSpecificationEndsAsWithOneWorkerEveryTime) {
  const std::string proto = root_ + "/proto";
  Pack(proto + "/a.zip", SomeFiles());
  Pack(proto + "/sub/b.zip", SomeFiles());
  Pack(proto + "/x.7z", {{"x.txt", "INFECTED\n"}});
  const std::string stage = root_ + "/sfx-stage";
  WriteFile(stage + "/s.txt", "self-extracting\n");
  ASSERT_EQ(
      0, RunShell("cd " + ShellQuote(stage) +
                  " && zip -q plain.zip s.txt && cat /usr/bin/unzipsfx plain.zip > " +
                  ShellQuote(proto + "/s.exe") + " && zip -q -A " + ShellQuote(proto + "/s.exe")));
  const std::string scanner = root_ + "/scanner/scan";
  WriteFile(scanner,
            "#!/bin/sh\nfor dir; do :; done\ngrep -rq INFECTED \"$dir\" && exit 1\nexit 0\n");
  chmod(scanner.c_str(), 0755);
  env_["SCANV"] = root_ + "/scanner";
  const std::string dir = root_ + "/run";
  env_["VELMJSON"] = root_ + "/run.json";

  // The exit code, the names left, the summary and the records of a run
  // over a fresh copy of the tree.
  const auto ending = [&](const std::vector<std::string>& arguments, int jobs) {
    fs::remove_all(dir);
    fs::remove(env_["VELMJSON"]);
    EXPECT_EQ(0, RunShell("cp -a " + ShellQuote(proto) + " " + ShellQuote(dir)));
    std::vector<std::string> args = {"/J" + std::to_string(jobs)};
    for (const std::string& a : arguments) args.push_back(a[0] == '/' ? a : dir + "/" + a);
    const VelmResult r = Velm(args);
    std::string text = "exit code " + std::to_string(r.exitCode) + "\n";
    for (const std::string& name : NamesBelow(dir)) text += name + "\n";
    const size_t at = r.screen.find("Converted:");
    if (at != std::string::npos) text += r.screen.substr(at, r.screen.find("Time:") - at);
    std::multiset<std::string> records;
    for (const std::string& line : Lines(ReadFile(env_["VELMJSON"]))) {
      json record = json::parse(line);
      // What tells one run from another, not what it did.
      for (const char* key : {"time", "run", "command", "started"}) record.erase(key);
      records.insert(record.dump());
    }
    for (const std::string& record : records) text += record + "\n";
    return text;
  };

  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"/R", "/V", "*.zip", "*.7z"}, {"/R", "/X", "*.zip", "*.exe"}}) {
    const std::string one = ending(arguments, 1);
    EXPECT_EQ(std::string::npos, one.find("busy")) << one;
    for (int jobs : {2, 3}) {
      for (int i = 0; i < 20; ++i) {
        const std::string several = ending(arguments, jobs);
        if (several == one) continue;
        ADD_FAILURE() << arguments[1] << " /J" << jobs << ", run " << i << ":\n"
                      << several << "\nwith one worker:\n"
                      << one;
        break;
      }
    }
  }
}

TEST_F(ParallelTest, LogAndRecordsHoldWholeEntries) {
  for (int i = 0; i < 12; ++i) Pack(Arc("a" + std::to_string(i) + ".zip"), SomeFiles());
  env_["VELMJSON"] = root_ + "/out.json";
  const VelmResult r = Velm({"/L", "/E7Z", "/J4", Arc("*.zip")});
  EXPECT_EQ(0, r.exitCode) << r.screen;
  std::set<std::string> recorded;
  for (const std::string& line : Lines(ReadFile(root_ + "/out.json"))) {
    const json record = json::parse(line);
    if (record.contains("path")) recorded.insert(record["path"].get<std::string>());
  }
  EXPECT_EQ(12u, recorded.size());
  // Each archive's long entry is four lines together, never split by another's.
  const std::vector<std::string> log = Lines(r.log);
  int entries = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].find(" ==> ") == std::string::npos) continue;
    ++entries;
    ASSERT_LT(i + 3, log.size());
    EXPECT_NE(std::string::npos, log[i + 1].find("Old size:")) << r.log;
    EXPECT_NE(std::string::npos, log[i + 2].find("New size:")) << r.log;
    EXPECT_NE(std::string::npos, log[i + 3].find("Savings:")) << r.log;
  }
  EXPECT_EQ(12, entries) << r.log;
  // One transcript line per archive, each with its outcome.
  int shown = 0;
  for (const std::string& line : Lines(r.screen)) {
    if (line.find("==>") != std::string::npos) {
      ++shown;
      EXPECT_NE(std::string::npos, line.find("-- Converted")) << line;
    }
  }
  EXPECT_EQ(12, shown) << r.screen;
}

// arj packs through ARJTEMP.$00 beside the new archive, which another arj
// starting at that moment truncates: workers packing ARJ archives in one
// directory take turns. The arj here refuses to pack beside another; and the
// first in each of two directories waits until the other has started, which
// shows that workers do pack side by side where they may.
TEST_F(ParallelTest, ArjPackersInOneDirectoryTakeTurns) {
  const std::string arj = root_ + "/bin/arj";
  const std::string started = root_ + "/started";
  fs::create_directories(started);
  WriteFile(arj,
            "#!/bin/sh\nfor last; do :; done\ndir=$(dirname \"$last\")\n"
            "mkdir \"$dir/ARJTEMP.\\$00\" 2>/dev/null || { echo \"two arj in $dir\" >&2; exit 9; }\n"
            ": > " + ShellQuote(started) + "/$(printf %s \"$dir\" | tr / _)\nwaited=0\n"
            "while [ $(ls " + ShellQuote(started) + " | wc -l) -lt 2 ]; do\n"
            "  waited=$((waited + 1))\n"
            "  [ $waited -lt 3000 ] || { echo \"no arj started beside the one in $dir\" >&2; exit 9; }\n"
            "  sleep 0.02\ndone\n"
            "sleep 0.3\n/usr/bin/arj \"$@\"; rc=$?\nrmdir \"$dir/ARJTEMP.\\$00\"\nexit $rc\n");
  fs::permissions(arj, fs::perms::owner_all);
  const std::string config = "UNARC=ZIP 7zz x -y -bso0 -bsp0 %1\nARC=ARJ " + arj +
                             " a -y -i -r -a1 %1 >NUL\nDEFAULT=ARJ\nSWITCH=/Y-\n";
  std::vector<Files> contents;
  for (int i = 0; i < 6; ++i) {
    contents.push_back({{"f" + std::to_string(i) + ".txt", std::string(1000 + i, 'a' + i)}});
    Pack(Arc("a" + std::to_string(i) + ".zip"), contents.back());
  }
  Pack(root_ + "/other/b.zip", SomeFiles());
  // The other directory first: its packer starts before the walk waits for a
  // turn in the archive folder.
  const VelmResult r = Velm({"/J3", root_ + "/other/*.zip", Arc("*.zip")}, config);
  EXPECT_EQ(0, r.exitCode) << r.screen << r.log;
  for (int i = 0; i < 6; ++i) {
    const std::string made = Arc("a" + std::to_string(i) + ".arj");
    ASSERT_TRUE(fs::exists(made)) << made << "\n" << r.screen;
    EXPECT_TRUE(contents[static_cast<size_t>(i)] == Unpack(made)) << made;
  }
  ASSERT_TRUE(fs::exists(root_ + "/other/b.arj")) << r.screen;
  EXPECT_EQ(SomeFiles(), Unpack(root_ + "/other/b.arj"));
  ExpectNoLeftovers();
}

// Without xattrs each new archive's origin is a line of its directory's
// VELM.ORG, which every worker rewrites: none of the lines may be lost.
TEST_F(ParallelTest, EveryOriginSurvivesWorkersSharingTheOriginList) {
  constexpr int kArchives = 16;
  for (int i = 0; i < kArchives; ++i) Pack(Arc("a" + std::to_string(i) + ".zip"), SomeFiles());
  program_ = "velm_faulty";
  env_["VELM_NO_XATTR"] = "1";
  const VelmResult r = Velm({"/E7Z", "/J4", Arc("*.zip")});
  EXPECT_EQ(0, r.exitCode) << r.screen;
  std::set<std::string> origins;
  for (const std::string& line : Lines(ReadFile(Arc("VELM.ORG")))) {
    if (!line.empty() && line[0] != ';') origins.insert(line.substr(0, line.find('\t')));
  }
  EXPECT_EQ(static_cast<size_t>(kArchives), origins.size()) << ReadFile(Arc("VELM.ORG"));
  ExpectNoLeftovers();
}

// Workers that must all have started before the test goes on: each unpacker
// says so with a file, then waits for the test's word.
class ParallelStopTest : public VelmTest {
 protected:
  ParallelStopTest() {
    fs::create_directories(root_ + "/started");
    WriteFile(cfgDir_ + "/heldunzip",
              "#!/bin/sh\n: > " + ShellQuote(root_) + "/started/$$\n"
              "while [ ! -e " + ShellQuote(root_) + "/go ]; do sleep 0.02; done\n"
              "exec 7zz x -y -bso0 -bsp0 \"$@\"\n");
    fs::permissions(cfgDir_ + "/heldunzip", fs::perms::owner_all);
    config_ = "UNARC=ZIP " + cfgDir_ + "/heldunzip %1\nARC=7Z 7zz a -t7z -sae -bso0 -bsp0 %1\n" +
              "DEFAULT=7Z\nSWITCH=/Y-\n";
    for (int i = 0; i < kArchives; ++i) {
      Pack(Arc("a" + std::to_string(i) + ".zip"), SomeFiles());
      originals_.push_back(ReadFile(Arc("a" + std::to_string(i) + ".zip")));
    }
  }

  // Two signals of one kind sent at once may arrive as one: the next is sent
  // once the process has taken the last.
  static void WaitUntilDelivered(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      bool pending = false;
      for (const std::string& line : Lines(ReadFile("/proc/" + std::to_string(pid) + "/status"))) {
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
          pending = pending || line.find_first_not_of("0\t ", 7) != std::string::npos;
        }
      }
      if (!pending) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  int Started() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(root_ + "/started")) n += e.is_regular_file();
    return n;
  }

  // Once three unpackers run, sends `signals`; `release` lets them go on
  // after the first.
  void StopWithThreeInFlight(std::vector<int> signals, bool release) {
    whileRunning_ = [this, signals, release](pid_t pid) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (Started() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      for (int sig : signals) {
        kill(pid, sig);
        WaitUntilDelivered(pid);
      }
      if (release) WriteFile(root_ + "/go", "");
    };
  }

  bool Untouched(int i) const {
    return fs::exists(Arc("a" + std::to_string(i) + ".zip")) &&
           ReadFile(Arc("a" + std::to_string(i) + ".zip")) == originals_[static_cast<size_t>(i)];
  }

  static constexpr int kArchives = 6;
  std::string config_;
  std::vector<std::string> originals_;
};

TEST_F(ParallelStopTest, FirstInterruptFinishesTheArchivesInFlight) {
  StopWithThreeInFlight({SIGINT}, true);
  const VelmResult r = Velm({"/J3", Arc("*.zip")}, config_);
  EXPECT_EQ(130, r.exitCode) << r.screen;
  EXPECT_EQ(3, Started());
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Not taken up:", kArchives - 3, 5)))
      << r.screen;
  int converted = 0;
  for (int i = 0; i < kArchives; ++i) {
    if (fs::exists(Arc("a" + std::to_string(i) + ".7z"))) {
      ++converted;
      EXPECT_EQ(SomeFiles(), Unpack(Arc("a" + std::to_string(i) + ".7z"))) << i;
      EXPECT_FALSE(fs::exists(Arc("a" + std::to_string(i) + ".zip"))) << i;
    } else {
      EXPECT_TRUE(Untouched(i)) << i;
    }
  }
  EXPECT_EQ(3, converted);
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Converted: ", 3))) << r.screen;
  ExpectNoLeftovers();
}

TEST_F(ParallelStopTest, SecondInterruptOrTerminationKeepsEveryOriginal) {
  for (const std::vector<int>& signals : std::vector<std::vector<int>>{
           {SIGINT, SIGINT}, {SIGTERM}, {SIGHUP}}) {
    fs::remove_all(root_ + "/started");
    fs::create_directories(root_ + "/started");
    fs::remove(root_ + "/go");
    StopWithThreeInFlight(signals, false);
    const VelmResult r = Velm({"/J3", Arc("*.zip")}, config_);
    EXPECT_EQ(128 + signals.back(), r.exitCode) << r.screen;
    for (int i = 0; i < kArchives; ++i) {
      EXPECT_TRUE(Untouched(i)) << signals.back() << " " << i;
      EXPECT_FALSE(fs::exists(Arc("a" + std::to_string(i) + ".7z"))) << i;
    }
    // Every worker and every unpacker has ended with the run.
    // (The bracket keeps pgrep from finding the shell that runs it.)
    EXPECT_NE(0, RunShell("pgrep -f " + ShellQuote(cfgDir_ + "/[h]eldunzip") + " >/dev/null"));
    ExpectNoLeftovers();
  }
}

}  // namespace
}  // namespace e2e
