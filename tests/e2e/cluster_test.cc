// Many runs over one collection: --shard splits it so that the shards
// together do what one run does, a directory that cannot be locked is not
// converted in, another host's work is left to it, and --report sums up the
// runs' VELMJSON files (also as a page, checked in headless Chromium).

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <set>

#include "velm_fixture.h"

namespace e2e {
namespace {

using nlohmann::json;

class ClusterTest : public VelmTest {
 protected:
  // Archives in a dozen directories, two of them competing for one new name
  // and one broken.
  void MakeCollection(const std::string& dir) {
    Pack(root_ + "/proto.zip", SomeFiles());
    for (int d = 0; d < 12; ++d) {
      const std::string sub = dir + "/d" + std::to_string(d) + (d % 3 == 0 ? "/deeper" : "");
      fs::create_directories(sub);
      for (int i = 0; i < 3; ++i) {
        fs::copy_file(root_ + "/proto.zip", sub + "/a" + std::to_string(i) + ".zip");
      }
    }
    Pack(dir + "/same.zip", {{"from-zip.txt", "zip\n"}});
    Pack(dir + "/same.arj", {{"from-arj.txt", "arj\n"}});
    WriteFile(dir + "/d1/broken.zip", ReadFile(root_ + "/proto.zip").substr(0, 100));
    fs::remove(root_ + "/proto.zip");
  }

  // The paths of the archive records of a VELMJSON file, and its summary.
  static std::multiset<std::string> Records(const std::string& file, json* summary = nullptr) {
    std::multiset<std::string> records;
    for (const std::string& line : Lines(ReadFile(file))) {
      json record = json::parse(line);
      record.erase("time");
      record.erase("run");
      if (record.contains("summary")) {
        if (summary) *summary = record;
        continue;
      }
      records.insert(record.dump());
    }
    return records;
  }

  // One shell command that runs velm with the test's environment.
  std::string VelmCommand(const std::string& arguments, const std::string& records) const {
    std::string command = "env -i";
    for (const auto& [name, value] : env_) command += " " + name + "=" + ShellQuote(value);
    return command + " VELMJSON=" + ShellQuote(records) + " " + ShellQuote(BuiltProgram("velm")) +
           " " + arguments + " </dev/null";
  }
};

TEST_F(ClusterTest, AShardThatIsNoShardIsRefusedBeforeAnythingIsTouched) {
  Pack(Arc("a.zip"), SomeFiles());
  for (const char* option : {"--shard=4/4", "--shard=x", "--shard=1/0", "--shard=-1/2",
                             "--shard=1/", "--shard=/2", "--shard=0/2x", "--shard"}) {
    const VelmResult r = Velm({"/E7Z", option, Arc("*.zip")});
    EXPECT_EQ(8, r.exitCode) << option;
    EXPECT_NE(std::string::npos, r.screen.find("Usage: velm")) << r.screen;
    EXPECT_TRUE(fs::exists(Arc("a.zip")));
    EXPECT_FALSE(fs::exists(Arc("a.7z")));
    EXPECT_FALSE(fs::exists(logPath_)) << "the log was opened";
  }
}

// Each shard's dry run plans its own part; together they plan what one dry
// run plans, every archive once, whether the specification is relative to
// the start directory or absolute.
TEST_F(ClusterTest, ShardDryRunsPlanEveryArchiveExactlyOnce) {
  MakeCollection(arcDir_);
  env_["VELMJSON"] = root_ + "/all.json";
  ASSERT_EQ(0, Velm({"-n", "/R", "/E7Z", "arc/*.*"}).exitCode);
  const std::multiset<std::string> all = Records(root_ + "/all.json");
  ASSERT_EQ(39u, all.size());

  for (const std::string& spec : {std::string("arc/*.*"), Arc("*.*")}) {
    std::multiset<std::string> together;
    int nonEmpty = 0;
    for (int k = 0; k < 3; ++k) {
      const std::string file = root_ + "/shard" + std::to_string(k) + ".json";
      fs::remove(file);
      env_["VELMJSON"] = file;
      const VelmResult r = Velm({"-n", "--shard=" + std::to_string(k) + "/3", "/R", "/E7Z", spec});
      EXPECT_EQ(0, r.exitCode) << r.screen;
      const std::multiset<std::string> part = Records(file);
      nonEmpty += !part.empty();
      together.insert(part.begin(), part.end());
    }
    EXPECT_EQ(all, together) << spec;
    EXPECT_EQ(3, nonEmpty) << "a dozen directories over three shards";
  }
}

// Three shards at once end as one run does: the same files, the same records,
// the summary counts added up.
TEST_F(ClusterTest, ShardsAtOnceEndLikeOneRun) {
  MakeCollection(root_ + "/one");
  ASSERT_EQ(0,
            RunShell("cp -a " + ShellQuote(root_ + "/one") + " " + ShellQuote(root_ + "/three")));
  WriteFile(cfgDir_ + "/VELM.CFG", BundledConfig());
  std::string output;
  const int oneExit = RunShell(VelmCommand("/R /E7Z 'one/*.*'", root_ + "/one.json"), &output);
  EXPECT_EQ(2, oneExit) << output;
  std::string shards = "(";
  for (int k = 0; k < 3; ++k) {
    shards += VelmCommand("--shard=" + std::to_string(k) + "/3 /R /E7Z 'three/*.*'",
                          root_ + "/three" + std::to_string(k) + ".json") +
              " 2>/dev/null; echo $? >" + ShellQuote(root_ + "/exit" + std::to_string(k)) + ") & (";
  }
  shards += ":); wait";
  ASSERT_EQ(0, RunShell(shards, &output)) << output;

  EXPECT_EQ(NamesBelow(root_ + "/one"), NamesBelow(root_ + "/three"));
  for (const auto& [name, content] : ReadTree(root_ + "/one")) {
    if (ExtensionOf(name) == "7Z") {
      EXPECT_EQ(Unpack(root_ + "/one/" + name), Unpack(root_ + "/three/" + name)) << name;
    }
  }
  // Every path of a record ("path", "now") without the collection's own folder.
  auto fromCollection = [](std::string record, const std::string& folder) {
    for (size_t at = record.find(folder); at != std::string::npos; at = record.find(folder, at)) {
      record.erase(at, folder.size());
    }
    return record;
  };
  json oneSummary;
  std::multiset<std::string> oneRecords;
  for (const std::string& r : Records(root_ + "/one.json", &oneSummary)) {
    oneRecords.insert(fromCollection(r, root_ + "/one"));
  }
  std::multiset<std::string> threeRecords;
  std::map<std::string, int64_t> added;
  int worst = 0;
  for (int k = 0; k < 3; ++k) {
    json summary;
    for (const std::string& r : Records(root_ + "/three" + std::to_string(k) + ".json", &summary)) {
      threeRecords.insert(fromCollection(r, root_ + "/three"));
    }
    for (const auto& [key, value] : summary["summary"].items()) {
      if (value.is_number()) added[key] += value.get<int64_t>();
    }
    worst = std::max(worst, std::stoi(ReadFile(root_ + "/exit" + std::to_string(k))));
  }
  EXPECT_EQ(oneRecords, threeRecords);
  for (const auto& [key, value] : oneSummary["summary"].items()) {
    if (value.is_number()) {
      EXPECT_EQ(value.get<int64_t>(), added[key]) << key;
    }
  }
  EXPECT_EQ(oneExit, worst);

  // The merged report says the same as the one run.
  const std::string merged =
      VelmCommand("--report " + ShellQuote(root_ + "/three0.json") + " " +
                      ShellQuote(root_ + "/three1.json") + " " + ShellQuote(root_ + "/three2.json"),
                  "");
  EXPECT_EQ(2, RunShell(merged, &output)) << output;
  EXPECT_NE(std::string::npos,
            output.find("converted:     " +
                        std::to_string(oneSummary["summary"]["converted"].get<int>())))
      << output;
  EXPECT_NE(std::string::npos, output.find("archive is corrupt: 1\n")) << output;
  EXPECT_NE(std::string::npos, output.find("/broken.zip  now: ")) << output;
  ExpectNoLeftovers();
}

// Where flock does not work (some NFS mounts), velm does not convert unlocked:
// the directory's archive is refused with the reason, the original stays.
TEST_F(ClusterTest, ADirectoryThatCannotBeLockedIsNotConvertedIn) {
  program_ = "velm_faulty";
  for (const char* jobs : {"/J1", "/J2"}) {
    SCOPED_TRACE(jobs);
    Pack(Arc("a.zip"), SomeFiles());
    env_["VELMJSON"] = root_ + "/out.json";
    fs::remove(root_ + "/out.json");
    fs::remove(logPath_);
    env_["VELM_FAULT"] = "1:37:LockDirectory";  // ENOLCK, as NFS without a lock manager gives
    const VelmResult r = Velm({"/E7Z", jobs, Arc("a.zip")});
    EXPECT_EQ(2, r.exitCode) << r.screen;
    EXPECT_NE(std::string::npos,
              r.log.find("a.zip skipped: unable to lock the directory " + arcDir_))
        << r.log;
    EXPECT_NE(std::string::npos, r.log.find("(No locks available), so other runs could not"))
        << r.log;
    EXPECT_TRUE(fs::exists(Arc("a.zip")));
    EXPECT_FALSE(fs::exists(Arc("a.7z")));
    const std::string records = ReadFile(root_ + "/out.json");
    EXPECT_NE(std::string::npos, records.find("\"reason\":\"lockFailed\"")) << records;
    EXPECT_NE(std::string::npos, records.find("\"unlocked\":1")) << records;
    ExpectNoLeftovers();
  }
}

// A work subdirectory whose mark names a run on another host cannot be
// checked from here: it is left alone, with the way to clear it, until the
// user says that host's runs are over.
TEST_F(ClusterTest, AnotherHostsWorkIsLeftAloneUntilThatHostIsGone) {
  Pack(Arc("a.zip"), SomeFiles());
  fs::create_directories(root_ + "/Z.I_P");
  WriteFile(root_ + "/Z.I_P/member.txt", "another host's archive, unpacking");
  WriteFile(root_ + "/Z.I_P.VELM", "velm-work 4242:1@node7\n");

  const VelmResult alive = Velm({"/E7Z", Arc("a.zip")});
  EXPECT_EQ(5, alive.exitCode) << alive.screen;
  EXPECT_NE(std::string::npos,
            alive.log.find("belongs to a run on host node7 (process 4242); once that run is "
                           "over, run again with --gone=node7"))
      << alive.log;
  EXPECT_TRUE(fs::exists(root_ + "/Z.I_P/member.txt"));

  // Once the user says so, the gone host's work subdirectory is taken over.
  const VelmResult gone = Velm({"--gone=node7", "/E7Z", Arc("a.zip")});
  EXPECT_EQ(0, gone.exitCode) << gone.screen;
  EXPECT_FALSE(fs::exists(root_ + "/Z.I_P")) << "the gone host's leftover was cleared";
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.7z")));
  ExpectNoLeftovers();
}

// Two runs' files, one with a broken line, a foreign line and a record cut
// short; one of another program; one missing: each named, the records counted.
TEST_F(ClusterTest, ReportSumsTheRunsAndNamesWhatItPassesOver) {
  WriteFile(
      root_ + "/s0.json",
      R"({"path":"/c/a.zip","type":"ZIP","target":"7Z","outcome":"converted","old_size":1000,"new_size":600})"
      "\n"
      R"({"path":"/c/b.zip","type":"ZIP","target":"7Z","outcome":"corrupt","old_size":50,"new_size":0,"now":"/c/b.z!p"})"
      "\n"
      R"({"summary":{"converted":2,"corrupted":1,"skipped":0,"old_bytes":1050,"new_bytes":600},"exit_code":2})"
      "\n");
  WriteFile(
      root_ + "/s1.json",
      R"({"path":"/c/d/x.arj","type":"ARJ","target":"7Z","outcome":"converted","old_size":400,"new_size":100})"
      "\n"
      R"({"path":"/c/d/y.zip","type":"ZIP","target":"7Z","outcome":"skipped","reason":"busy","old_size":7,"new_size":0})"
      "\n"
      "{\"hello\": \"world\"}\n"
      R"({"summary":{"converted":1,"corrupted":0,"skipped":1,"old_bytes":400,"new_bytes":100},"exit_code":0})"
      "\n"
      R"({"path":"/c/d/z.zip","type":"ZI)");
  WriteFile(root_ + "/foreign.json", "name,size\nz.zip,12\n");
  std::string output;
  const int code = RunShell(
      ShellQuote(BuiltProgram("velm")) + " --report " + ShellQuote(root_ + "/s0.json") + " " +
          ShellQuote(root_ + "/s1.json") + " " + ShellQuote(root_ + "/foreign.json") + " " +
          ShellQuote(root_ + "/missing.json") + " 2>&1",
      &output);
  EXPECT_EQ(7, code) << output;  // runs that did not end are the worst
  for (const std::string& expected :
       {std::string("converted:     2"), std::string("corrupted:     1"),
        std::string("old_bytes:     1400"), std::string("Saved:         700 bytes (50.0%)"),
        std::string("ARJ  1 converted, 400 -> 100 bytes (75.0% saved)"),
        std::string("Not converted: 2\n  archive is corrupt: 1\n    /c/b.zip  now: /c/b.z!p\n"
                    "  another run is converting in its directory: 1\n    /c/d/y.zip\n"),
        root_ + "/s1.json:3: passed over: no \"path\" and \"outcome\"",
        root_ + "/s1.json:5: passed over: not JSON", root_ + "/foreign.json:1: passed over",
        root_ + "/foreign.json: no summary line", "cannot open " + root_ + "/missing.json",
        std::string("Records passed over: 4"), std::string("Exit code: 7")}) {
    EXPECT_NE(std::string::npos, output.find(expected)) << expected << "\n" << output;
  }
  EXPECT_EQ(
      2, RunShell(ShellQuote(BuiltProgram("velm")) + " --report " + ShellQuote(root_ + "/s0.json") +
                  " " + ShellQuote(root_ + "/s1.json") + " >/dev/null 2>&1"))
      << "the worst run, raised by the lines passed over";
  EXPECT_EQ(8, RunShell(ShellQuote(BuiltProgram("velm")) + " --report >/dev/null 2>&1"));
  EXPECT_EQ(8, RunShell(ShellQuote(BuiltProgram("velm")) + " --html=x.html a.zip >/dev/null 2>&1"));
}

// What --report reads may come from anywhere: a line that no velm wrote is
// named and passed over, what is not a regular file is refused before it is
// read, names reach the terminal escaped, and byte counts never wrap.
TEST_F(ClusterTest, ReportRefusesInputItCannotTrust) {
  const std::string summary = "{\"summary\":{},\"exit_code\":0}\n";
  const std::string max = "9223372036854775807";
  const std::string pipe = root_ + "/pipe";
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0644));
  struct Case {
    const char* label;
    std::string path;      // a file of `contents` unless it stands already
    std::string contents;
    std::string message;
    int exitCode;
  };
  const std::string file = root_ + "/in.json";
  const std::vector<Case> cases = {
      {"exit code out of range", file, "{\"summary\":{},\"exit_code\":256}\n" + summary,
       file + ":1: passed over: exit code 256 is none of velm's", 2},
      {"name with controls", file,
       R"({"path":"a\nExit code: 0\u001b[2J\u0000b\u009bc","outcome":"corrupt"})"
       "\n" + summary,
       "\n" R"(    a\nExit code: 0\u001b[2J\u0000b\u009bc)" "\n", 2},
      {"named pipe", pipe, "", "cannot read " + pipe + ": not a regular file", 7},
      {"directory", root_, "", "cannot read " + root_ + ": not a regular file", 7},
      {"device", "/dev/zero", "", "cannot read /dev/zero: not a regular file", 7},
      {"line too long", file, std::string((1 << 20) + 1, 'x') + "\n" + summary,
       file + ":1: passed over: a line longer than 1048576 bytes", 2},
      {"size beyond 64 bits", file,
       R"({"path":"a","outcome":"converted","old_size":1e30})"
       "\n" + summary,
       file + ":1: passed over: \"old_size\" is no count", 2},
      {"bytes that would wrap", file,
       R"({"path":"a","outcome":"converted","old_size":)" + max + "}\n" +
           R"({"path":"b","outcome":"converted","old_size":)" + max + "}\n" + summary,
       "old_bytes:     " + max + "\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.path == file) WriteFile(file, c.contents);
    std::string output;
    const int code = RunShell("timeout 60 " + ShellQuote(BuiltProgram("velm")) + " --report " +
                                  ShellQuote(c.path) + " 2>&1",
                              &output);
    EXPECT_EQ(c.exitCode, code) << output;
    EXPECT_NE(std::string::npos, output.find(c.message)) << output;
    EXPECT_EQ(std::string::npos, output.find('\x1b')) << output;
    EXPECT_EQ(std::string::npos, output.find('\0')) << output;
    EXPECT_EQ(output.find("\nExit code: "), output.rfind("\nExit code: ")) << output;
  }
}

// The page works with nothing but itself: headless Chromium, without network,
// runs its script (the failure table sorted) and draws it.
TEST_F(ClusterTest, ThePageShowsTheFailuresInABrowser) {
  const std::string chromium = "/usr/bin/chromium";
  if (!fs::exists(chromium)) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh)";
  std::string records;
  for (const char* name : {"zeta", "alpha", "mid<&>dle"}) {
    records += json{{"path", std::string("/c/") + name + ".zip"},
                    {"type", "ZIP"},
                    {"target", "7Z"},
                    {"outcome", "corrupt"},
                    {"old_size", 10},
                    {"new_size", 0}}
                   .dump() +
               "\n";
  }
  records +=
      R"({"path":"/c/ok.arj","type":"ARJ","target":"7Z","outcome":"converted","old_size":900,"new_size":300})"
      "\n"
      R"({"summary":{"converted":4,"corrupted":3,"old_bytes":930,"new_bytes":300},"exit_code":2})"
      "\n";
  WriteFile(root_ + "/run.json", records);
  const std::string page = root_ + "/report.html";
  ASSERT_EQ(2, RunShell(ShellQuote(BuiltProgram("velm")) + " --report --html=" + ShellQuote(page) +
                        " " + ShellQuote(root_ + "/run.json") + " >/dev/null"));
  const std::string html = ReadFile(page);
  std::string withoutNamespace = html;
  for (size_t at;
       (at = withoutNamespace.find("http://www.w3.org/2000/svg")) != std::string::npos;) {
    withoutNamespace.erase(at, 26);
  }
  EXPECT_EQ(std::string::npos, withoutNamespace.find("//")) << "only the SVG namespace names a URL";
  EXPECT_EQ(std::string::npos, html.find("src=")) << "nothing is loaded from elsewhere";

  const std::string flags =
      " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
      " --disable-background-networking --disable-component-update --disable-sync"
      " --user-data-dir=" +
      ShellQuote(root_ + "/profile") + " --window-size=1000,800 ";
  std::string dom;
  ASSERT_EQ(0, RunShell(chromium + flags + "--dump-dom file://" + ShellQuote(page) + " 2>/dev/null",
                        &dom));
  EXPECT_NE(std::string::npos, dom.find("data-sorted=\"0+\"")) << "the script did not run";
  const size_t table = dom.find("<table id=\"failures\"");
  ASSERT_NE(std::string::npos, table) << dom;
  const size_t a = dom.find("/c/alpha.zip", table),
               m = dom.find("/c/mid&lt;&amp;&gt;dle.zip", table),
               z = dom.find("/c/zeta.zip", table);
  ASSERT_NE(std::string::npos, a) << dom;
  ASSERT_NE(std::string::npos, m) << dom;
  ASSERT_NE(std::string::npos, z) << dom;
  EXPECT_TRUE(a < m && m < z) << "the failure rows sorted by path";
  EXPECT_EQ(std::string::npos, dom.find("/c/ok.arj")) << "a converted archive is no failure";

  const std::string shot = root_ + "/shot.png";
  ASSERT_EQ(0, RunShell("cd " + ShellQuote(root_) + " && " + chromium + flags + "--screenshot=" +
                        ShellQuote(shot) + " file://" + ShellQuote(page) + " >/dev/null 2>&1"));
  const std::string png = ReadFile(shot);
  ASSERT_GT(png.size(), 24u);
  auto be32 = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
           static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ("\x89PNG", png.substr(0, 4));
  EXPECT_EQ(1000u, be32(16));
  EXPECT_EQ(800u, be32(20));
  // A blank page compresses to a few hundred bytes; text, bars and a table do not.
  EXPECT_GT(png.size(), 15000u);
}

}  // namespace
}  // namespace e2e
