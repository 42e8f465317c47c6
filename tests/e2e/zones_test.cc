// Dates and modes come from the original's own list, whatever time zone the
// machine is in and whatever rule an unpacker follows; archives that no
// target can hold keep every name.

#include "velm_fixture.h"

namespace e2e {
namespace {

constexpr int64_t kSummer = 1686830401;  // 2023-06-15 12:00:01 UTC
constexpr int64_t kWinter = 1673784000;  // 2023-01-15 12:00:00 UTC
constexpr int64_t k2039 = 2190283200;    // 2039-05-30 12:00:00 UTC

struct Member {
  std::string path;
  int64_t date;
  std::string mode;  ///< as 7zz shows it; empty: the user's umask
};

// What 7zz lists of a new 7Z (which keeps exact UTC dates): path to date
// and mode.
std::map<std::string, std::pair<int64_t, std::string>> List7z(const std::string& archive) {
  std::string out;
  RunShell("TZ=UTC 7zz l -slt -ba " + ShellQuote(archive), &out);
  std::map<std::string, std::pair<int64_t, std::string>> listed;
  std::string path;
  for (const std::string& line : Lines(out)) {
    if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
    if (line.rfind("Modified = ", 0) == 0) {
      struct tm t {};
      strptime(line.substr(11, 19).c_str(), "%Y-%m-%d %H:%M:%S", &t);
      listed[path].first = timegm(&t);
    }
    if (line.rfind("Attributes = ", 0) == 0) {
      const size_t blank = line.find(' ', 13);
      if (blank != std::string::npos) listed[path].second = line.substr(blank + 1, 10);
    }
  }
  return listed;
}

class ZonesTest : public VelmTest, public ::testing::WithParamInterface<const char*> {
 protected:
  ZonesTest() { env_["TZ"] = GetParam(); }

  // Runs `command` in a folder holding `members` (written with their dates
  // and modes, "d/" names making folders), in the zone under test.
  void Make(const std::string& command, const std::vector<Member>& members) {
    const std::string stage = root_ + "/stage";
    fs::remove_all(stage);
    fs::create_directories(stage);
    for (const Member& m : members) {
      const std::string path = stage + "/" + m.path;
      WriteFile(path, "content of " + m.path + "\n");
      if (m.mode == "-rw-------") chmod(path.c_str(), 0600);
      const struct timespec times[2] = {{m.date, 0}, {m.date, 0}};
      utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    ASSERT_EQ(RunShell("cd " + ShellQuote(stage) + " && TZ=" + GetParam() + " " + command), 0)
        << command;
  }
};

// Every format of the bundled configuration, made in the zone under test by
// its own archiver or by Python's zipfile, converted to 7Z: every member
// keeps its absolute date (DOS dates to their 2 seconds) and stored mode.
TEST_P(ZonesTest, DatesAndModesComeThroughInEveryZone) {
  const std::vector<Member> flat = {{"SUMMER.TXT", kSummer, "-rw-r--r--"},
                                    {"WINTER.TXT", kWinter, "-rw-------"}};
  struct Case {
    const char* archive;
    std::string command;
    std::vector<Member> members;
    bool dosDates;
    size_t folders = 0;  ///< directories the list implies but does not name
  };
  const std::string python = "python3 -c \"import zipfile,os,time\n"
                             "z=zipfile.ZipFile('" + Arc("py.zip") + "','w')\n"
                             "for n in sorted(os.listdir('.')):\n"
                             "  s=os.stat(n)\n"
                             "  i=zipfile.ZipInfo(n,time.localtime(s.st_mtime)[:6])\n"
                             "  i.external_attr=(s.st_mode&0o777)<<16\n"
                             "  z.writestr(i,open(n,'rb').read())\n"
                             "z.close()\"";
  // As .NET and old Windows tools write them: "\\" between levels, NTFS
  // times, a DOS host byte and no Unix mode.
  const std::string windows =
      "python3 -c \"import zipfile,os,struct\n"
      "z=zipfile.ZipFile('" + Arc("win.zip") + "','w')\n"
      "for n in ['SUMMER.TXT','WINTER.TXT']:\n"
      "  t=(int(os.stat(n).st_mtime)+11644473600)*10000000\n"
      "  i=zipfile.ZipInfo('DIR\\\\\\\\'+n,(1990,1,1,0,0,0)); i.create_system=0; i.external_attr=0x20\n"
      "  i.extra=struct.pack('<HHIHHQQQ',10,32,0,1,24,t,t,t)\n"
      "  z.writestr(i,open(n,'rb').read())\n"
      "z.close()\"";
  const std::vector<Member> inDir = {{"DIR/SUMMER.TXT", kSummer, "-rw-r--r--"},
                                     {"DIR/WINTER.TXT", kWinter, "-rw-r--r--"}};
  const Case cases[] = {
      {"win.zip", windows, inDir, false, 1},
      {"zip.zip", "zip -q " + Arc("zip.zip") + " *", flat, false},
      {"dos.zip", "zip -qX " + Arc("dos.zip") + " *", flat, true},
      {"py.zip", python, flat, true},
      {"late.zip", "touch -d @" + std::to_string(k2039) + " SUMMER.TXT && zip -q " +
                       Arc("late.zip") + " SUMMER.TXT",
       {{"SUMMER.TXT", k2039, "-rw-r--r--"}}, false},
      {"arj.arj", "arj a -y " + Arc("arj.arj") + " '*' >/dev/null", flat, false},
      {"lzh.lzh", "jlha aq " + Arc("lzh.lzh") + " *", flat, true},
      {"arc.arc", "arc an " + Arc("arc.arc") + " *", flat, true},
      {"sev.7z", "7zz a -t7z -bso0 -bsp0 " + Arc("sev.7z") + " *", flat, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " in " + GetParam());
    fs::remove_all(arcDir_);
    fs::create_directories(arcDir_);
    Make(c.command, flat);
    const std::string target = fs::path(c.archive).extension() == ".7z" ? "ZIP" : "7Z";
    const VelmResult r = Velm({"/B", "/E" + target, Arc(c.archive)});
    ASSERT_EQ(r.exitCode, 0) << r.screen << r.log;
    std::string made = Arc(fs::path(c.archive).stem().string() + (target == "7Z" ? ".7z" : ".zip"));
    const auto listed = List7z(made);
    ASSERT_EQ(listed.size(), c.members.size() + c.folders);
    for (const Member& m : c.members) {
      SCOPED_TRACE(m.path);
      ASSERT_TRUE(listed.count(m.path));
      EXPECT_LE(std::llabs(listed.at(m.path).first - m.date), c.dosDates ? 1 : 0);
      // Formats that store no mode give the user's usual one.
      const bool modes = std::string(c.archive) != "lzh.lzh" && std::string(c.archive) != "arc.arc" &&
                         std::string(c.archive) != "win.zip";
      EXPECT_EQ(listed.at(m.path).second, modes ? m.mode : "-rw-r--r--");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, ZonesTest,
                         ::testing::Values("UTC", "Europe/Berlin", "Australia/Sydney"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

class OddArchivesTest : public VelmTest {};

// Archives whose format velm reads but no target holds, or that are not of
// their type at all: none is converted, and none loses a name.
TEST_F(OddArchivesTest, ChaptersVolumesAndStrangersKeepEveryName) {
  struct Case {
    const char* spec;
    std::string make;
    std::vector<std::string> names;
    const char* outcome;
  };
  const Case cases[] = {
      {"ch.arj",
       "echo one >A.TXT && arj ac -y ch.arj A.TXT >/dev/null && echo two >A.TXT && "
       "arj ac -y ch.arj A.TXT >/dev/null && rm A.TXT",
       {"ch.arj"}, "chapters"},
      {"v.arj",
       "head -c 150000 /dev/urandom >BIG.BIN && arj a -y -v60k v.arj BIG.BIN >/dev/null; "
       "rm BIG.BIN",
       {"v.a01", "v.a02", "v.arj"}, "volume"},
      {"junk.zip", "head -c 500 /dev/urandom >junk.zip", {"junk.z!p"}, "corrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    fs::remove_all(arcDir_);
    fs::create_directories(arcDir_);
    ASSERT_EQ(RunShell("cd " + ShellQuote(arcDir_) + " && " + c.make), 0);
    env_["VELMJSON"] = root_ + "/outcomes.json";
    fs::remove(root_ + "/outcomes.json");
    const VelmResult r = Velm({"/E7Z", Arc(c.spec)});
    EXPECT_EQ(r.exitCode, 2) << r.screen << r.log;
    EXPECT_EQ(NamesBelow(arcDir_), c.names) << r.screen;
    EXPECT_NE(ReadFile(root_ + "/outcomes.json").find(std::string("\"outcome\":\"") + c.outcome),
              std::string::npos)
        << ReadFile(root_ + "/outcomes.json");
  }
}

}  // namespace
}  // namespace e2e
