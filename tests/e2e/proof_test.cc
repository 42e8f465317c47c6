// Every conversion proven: each kind of original through each target type
// keeps every member's name, kind, size, content, date and the mode bits both
// formats hold, or is kept with the difference named. The results are read
// by listers of their own (7zz l, arj v, a reader of ARC headers), never by
// the unpacker velm used.

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "velm_fixture.h"

namespace e2e {
namespace {

constexpr int64_t k1995 = 802000800;      // 1995-06-01 10:00:00 UTC
constexpr int64_t k2001 = 981173106;      // 2001-02-03 04:05:06 UTC
// The odd seconds here and in k2024 cannot be held by a DOS time, which keeps seconds in steps of
// 2. ExpectFaithful's slack of 1 allows for this.
constexpr int64_t k2019 = 1546300803;     // 2019-01-01 00:00:03 UTC
constexpr int64_t k2024 = 1709378553;     // 2024-03-02 11:22:33 UTC
// kDosEpoch is what an undated member must come out as, as AnUndatedMemberKeepsTheDosEpoch checks.
constexpr int64_t kDosEpoch = 315532800;  // 1980-01-01 00:00:00 UTC

/// One member of an original, as it must come through.
struct Entry {
  // path is relative and '/'-separated, matching the keys the listers produce.
  std::string path;
  std::string content;  ///< ignored for a directory
  // date is in seconds since the Unix epoch, UTC.
  int64_t date = 0;
  uint32_t mode = 0;  ///< 0: the original holds no mode
  bool directory = false;
};

/// One member as a lister shows it.
struct Listed {
  bool directory = false;
  uint64_t size = 0;
  // date is -1 when the lister's text would not parse.
  int64_t date = 0;
  std::string mode;  ///< "-rw-rw-r--"; empty when not shown
};

// Reads the first 19 characters as "YYYY-MM-DD HH:MM:SS" and converts them with timegm, so the
// text is taken as UTC. Any fraction after the seconds is dropped, and -1 means strptime failed.
int64_t Seconds(const std::string& text) {
  struct tm t {};
  if (!strptime(text.substr(0, 19).c_str(), "%Y-%m-%d %H:%M:%S", &t)) return -1;
  return static_cast<int64_t>(timegm(&t));
}

// Turns each byte into two lowercase hex digits, high nibble first, so "A" becomes "41". This lets
// any bytes pass through argv to dos_archive.py.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Only the low nine bits are read, with bit 8 giving letters[0]. For example, 0755 becomes
// "-rwxr-xr-x".
std::string ModeText(uint32_t mode, bool directory) {
  std::string text = directory ? "d" : "-";
  const char* letters = "rwxrwxrwx";
  for (int bit = 8; bit >= 0; --bit) text += (mode >> bit) & 1 ? letters[8 - bit] : '-';
  return text;
}

std::map<std::string, Listed> ListWith7zz(const std::string& archive) {
  std::string out;
  // Setting TZ=UTC makes 7zz print Modified in UTC, which is what Seconds assumes.
  EXPECT_EQ(RunShell("TZ=UTC 7zz l -slt " + ShellQuote(archive), &out), 0) << out;
  std::map<std::string, Listed> listed;
  std::string path;
  bool past = false;
  for (const std::string& line : Lines(out)) {
    // The archive's own properties, including its own "Path = ", come before the separator.
    // Skipping them keeps the archive itself out of the map.
    if (line == "----------") past = true;
    if (!past) continue;
    auto value = [&](const char* key) -> const char* {
      const size_t n = std::strlen(key);
      return line.compare(0, n, key) == 0 ? line.c_str() + n : nullptr;
    };
    if (const char* v = value("Path = ")) {
      path = v;
      listed[path] = {};
    } else if (path.empty()) {
      continue;
    } else if (const char* folder = value("Folder = ")) {
      listed[path].directory = std::string(folder) == "+";
    } else if (const char* size = value("Size = ")) {
      listed[path].size = std::strtoull(size, nullptr, 10);
    } else if (const char* modified = value("Modified = ")) {
      listed[path].date = Seconds(modified);
    } else if (const char* shown = value("Attributes = ")) {
      const std::string attributes = shown;
      // A leading 'D' in the attributes marks a folder. The ten characters after the first blank
      // are taken as the mode text.
      if (!attributes.empty() && attributes[0] == 'D') listed[path].directory = true;
      const size_t blank = attributes.find(' ');
      if (blank != std::string::npos) listed[path].mode = attributes.substr(blank + 1, 10);
    }
  }
  return listed;
}

// An arj v header line starts with a digit and has ')' at index 3, and the member name begins at
// index 5. The next line holds the fields. A year field below 80 gets the prefix 20, and any other
// gets 19.
std::map<std::string, Listed> ListWithArj(const std::string& archive) {
  std::string out;
  EXPECT_EQ(RunShell("TZ=UTC arj v " + ShellQuote(archive), &out), 0) << out;
  std::map<std::string, Listed> listed;
  const std::vector<std::string> lines = Lines(out);
  // The loop stops at i + 1 < size, so the line after each header always exists.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.size() < 6 || line[3] != ')' || !std::isdigit(static_cast<unsigned char>(line[0]))) {
      continue;
    }
    std::istringstream fields(lines[i + 1]);
    std::string rev, host, size, packed, ratio, date, time, mode;
    fields >> rev >> host >> size >> packed >> ratio >> date >> time >> mode;
    Listed& entry = listed[line.substr(5)];
    entry.size = std::strtoull(size.c_str(), nullptr, 10);
    const int year = std::stoi(date.substr(0, 2));
    entry.date = Seconds((year < 80 ? "20" : "19") + date + " " + time);
    // Mode text is kept only when it is exactly ten characters long.
    if (mode.size() == 10) entry.mode = mode;
    entry.directory = !mode.empty() && mode[0] == 'd';
  }
  return listed;
}

// ARC headers by the format's own layout: mark, method, 13 bytes of name,
// packed size, DOS date and time, CRC-16, size.
std::map<std::string, Listed> ListArc(const std::string& archive) {
  const std::string script =
      "import struct,sys,time\n"
      "d=open(sys.argv[1],'rb').read();i=0\n"
      "while i+2<=len(d) and d[i]==0x1a and d[i+1]:\n"
      " n=d[i+2:i+15].split(b'\\0')[0].decode('latin1')\n"
      " c,dt,tm,crc,s=struct.unpack('<IHHHI',d[i+15:i+29])\n"
      " print('%s|%d|%04d-%02d-%02d %02d:%02d:%02d'%(n,s,(dt>>9)+1980,(dt>>5)&15,dt&31,"
      "tm>>11,(tm>>5)&63,(tm&31)*2))\n"
      " i+=29+c\n";
  // The script is written to the current directory and run by the same relative name.
  WriteFile("list_arc.py", script);
  std::string out;
  EXPECT_EQ(RunShell("python3 list_arc.py " + ShellQuote(archive), &out), 0) << out;
  std::map<std::string, Listed> listed;
  for (const std::string& line : Lines(out)) {
    const size_t bar = line.find('|');
    const size_t bar2 = line.find('|', bar + 1);
    Listed& entry = listed[line.substr(0, bar)];
    entry.size = std::strtoull(line.substr(bar + 1, bar2 - bar - 1).c_str(), nullptr, 10);
    entry.date = Seconds(line.substr(bar2 + 1));
  }
  return listed;
}

std::map<std::string, Listed> ListArchive(const std::string& archive) {
  const std::string type = ExtensionOf(archive);
  if (type == "ARJ") return ListWithArj(archive);
  if (type == "ARC") return ListArc(archive);
  // Both 7Z and ZIP results are read with 7zz.
  return ListWith7zz(archive);
}

class ProofTest : public VelmTest {
 protected:
  // With TZ=UTC for the run, the local-time DOS dates agree with the UTC constants.
  ProofTest() { env_["TZ"] = "UTC"; }

  /// Writes `entries` into a fresh folder with their dates and modes.
  std::string Stage(const std::vector<Entry>& entries) {
    // stageCount_ gives each Stage call a folder of its own, so repeated makes do not collide.
    const std::string stage = root_ + "/stage" + std::to_string(stageCount_++);
    fs::create_directories(stage);
    for (const Entry& e : entries) {
      const std::string path = stage + "/" + e.path;
      if (e.directory) {
        fs::create_directories(path);
      } else {
        WriteFile(path, e.content);
      }
    }
    // Deepest first, so that a directory's date survives its members'.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      const std::string path = stage + "/" + it->path;
      // A mode of 0 leaves the file as it was created.
      if (it->mode) chmod(path.c_str(), it->mode);
      // Sets both the access and modification times to the entry's date.
      const struct timespec times[2] = {{it->date, 0}, {it->date, 0}};
      utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    return stage;
  }

  /// Packs `entries` with `command` ARCHIVE `what`, run by the shell in the staging folder.
  void Make(const std::string& archive, const std::string& command,
            const std::vector<Entry>& entries, const std::string& what = "") {
    const std::string stage = Stage(entries);
    std::string out;
    // `what` is not quoted, so "." or "*" is expanded by the shell in the staging folder.
    // </dev/null keeps a packer that asks a question from waiting for an answer.
    ASSERT_EQ(RunShell("cd " + ShellQuote(stage) + " && " + command + " " + ShellQuote(archive) +
                           " " + what + " </dev/null",
                       &out),
              0)
        << command << "\n"
        << out;
    // The staging folder is removed so that only the archive is left.
    fs::remove_all(stage);
  }

  void MakeDos(const std::string& archive, const std::vector<std::string>& specs) {
    // Each spec is "name=hex,data=hex,time=YYYYMMDDhhmmss". A time of 0 gives an undated member.
    std::string command = "python3 " + SourcePath("tests/e2e/dos_archive.py") + " " + archive;
    for (const std::string& spec : specs) command += " " + spec;
    ASSERT_EQ(RunShell(command), 0) << command;
  }

  /// Converts `original` to each target in turn and checks every member of
  /// `entries` in the new archive (listed and unpacked independently).
  void ExpectFaithful(const std::string& name, const std::function<void()>& make,
                      const std::vector<Entry>& entries, const std::vector<std::string>& targets,
                      bool dosDates) {
    // For each target, the original is remade in an empty arcDir_ and converted with /B
    // /E<target>. The result is found by stem plus the lowercased target, so "info.zip" with ARJ
    // becomes "info.arj".
    for (const std::string& target : targets) {
      SCOPED_TRACE(name + " to " + target);
      fs::remove_all(arcDir_);
      fs::create_directories(arcDir_);
      make();
      const VelmResult r = Velm({"/B", "/E" + target, Arc(name)});
      ASSERT_EQ(r.exitCode, 0) << r.screen << r.log;
      const std::string made = Arc(fs::path(name).stem().string() + "." + Lower(target));
      ASSERT_TRUE(fs::exists(made)) << r.screen;
      const std::map<std::string, Listed> listed = ListArchive(made);
      const Files unpacked = Unpack(made);
      const bool arc = target == "ARC";
      // A DOS date keeps 2 seconds: an odd second becomes the even one beside it.
      const int64_t slack = arc || dosDates ? 1 : 0;
      for (const Entry& e : entries) {
        // ARC cannot hold folders, so folder entries are not looked for in an ARC result.
        if (arc && e.directory) continue;
        SCOPED_TRACE(e.path);
        const auto found = listed.find(e.path);
        ASSERT_NE(found, listed.end());
        const Listed& l = found->second;
        EXPECT_EQ(l.directory, e.directory);
        EXPECT_LE(std::llabs(l.date - e.date), slack) << l.date << " " << e.date;
        if (e.directory) continue;
        EXPECT_EQ(l.size, e.content.size());
        EXPECT_EQ(unpacked.at(e.path), e.content);
        // The mode is compared only when the original had one, the target is not ARC, and the
        // lister showed one.
        if (e.mode && !arc && !l.mode.empty()) {
          EXPECT_EQ(l.mode, ModeText(e.mode, false));
        }
      }
      // The reverse check: every listed member has to be one of the entries, which catches added
      // members such as extra folders.
      for (const auto& [path, l] : listed) {
        const bool expected = std::any_of(entries.begin(), entries.end(),
                                          [&](const Entry& e) { return e.path == path; });
        EXPECT_TRUE(expected) << path << " was added";
      }
      ExpectNoLeftovers();
    }
  }

  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
};

// ARC is left out of kTreeTargets because it holds no folders.
const std::vector<std::string> kAllTargets = {"7Z", "ZIP", "ARJ", "ARC"};
const std::vector<std::string> kTreeTargets = {"7Z", "ZIP", "ARJ"};

// A Unix tree: modes 664 and 755, an empty directory, dates 1995 and 2024.
const std::vector<Entry> kUnixTree = {
    {"sub", "", k2019, 0775, true},         {"sub/b.txt", "bee\n", k2024, 0644},
    {"empty", "", k2019, 0700, true},       {"a.txt", "hello\n", k1995, 0664},
    {"run.sh", "#!/bin/sh\n", k2001, 0755},
};

// Flat and 8.3, for every target including ARC.
const std::vector<Entry> kUnixFlat = {
    {"A1995.TXT", "nineteen ninety-five\n", k1995, 0664},
    {"B2001.TXT", "two thousand one\n", k2001, 0644},
    {"C2019.TXT", std::string(5000, 'c'), k2019, 0600},
    {"D2024.SH", "#!/bin/sh\n", k2024, 0755},
};

// The same tree is made by three different packers, and each result has to come through every
// target that holds trees.
TEST_F(ProofTest, UnixTreesKeepEveryMemberThroughEveryTargetThatHoldsTrees) {
  ExpectFaithful(
      "info.zip", [&] { Make(Arc("info.zip"), "zip -qr", kUnixTree, "."); }, kUnixTree,
      kTreeTargets, false);
  ExpectFaithful(
      "tree.7z", [&] { Make(Arc("tree.7z"), "7zz a -t7z -bso0 -bsp0", kUnixTree, "."); }, kUnixTree,
      kTreeTargets, false);
  ExpectFaithful(
      "tree.arj", [&] { Make(Arc("tree.arj"), "arj a -y -r -a1", kUnixTree); }, kUnixTree,
      kTreeTargets, false);
}

TEST_F(ProofTest, UnixMadeArjKeepsItsDatesAndModes) {
  ExpectFaithful(
      "unix.arj", [&] { Make(Arc("unix.arj"), "arj a -y", kUnixFlat); }, kUnixFlat, kAllTargets,
      false);
}

TEST_F(ProofTest, FlatOriginalsOfEveryKindComeThroughEveryTarget) {
  const std::vector<Entry> dos = {
      {"OLD.TXT", "old", k2001, 0},
      {"NEWER.DAT", std::string(3000, 'n'), 1709378552, 0},
  };
  const std::vector<std::string> specs = {
      "name=" + Hex("OLD.TXT") + ",data=" + Hex("old") + ",time=20010203040506",
      "name=" + Hex("NEWER.DAT") + ",data=" + Hex(std::string(3000, 'n')) + ",time=20240302112232"};
  // dosDates is true because the original's own times are stored with 2-second steps.
  ExpectFaithful(
      "dos.zip", [&] { MakeDos(Arc("dos.zip"), specs); }, dos, kAllTargets, true);
  ExpectFaithful(
      "dos.arj", [&] { MakeDos(Arc("dos.arj"), specs); }, dos, kAllTargets, true);
  // Neither LZH (as jlha writes it) nor ARC holds modes.
  std::vector<Entry> modeless = kUnixFlat;
  // Clearing every mode makes ExpectFaithful skip the mode checks.
  for (Entry& e : modeless) e.mode = 0;
  ExpectFaithful(
      "flat.lzh", [&] { Make(Arc("flat.lzh"), "jlha aq", kUnixFlat, "*"); }, modeless, kAllTargets,
      false);
  // dosDates is true for the ARC original because ARC also stores DOS times.
  ExpectFaithful(
      "flat.arc", [&] { Make(Arc("flat.arc"), "arc an", kUnixFlat, "*"); }, modeless, kAllTargets,
      true);
}

TEST_F(ProofTest, AnUndatedMemberKeepsTheDosEpoch) {
  // time=0 in the spec leaves the member undated, and it must come out at kDosEpoch, give or take
  // the slack of 1.
  const std::vector<Entry> undated = {{"UNDATED.TXT", "no date", kDosEpoch, 0}};
  ExpectFaithful(
      "undated.zip",
      [&] {
        MakeDos(Arc("undated.zip"),
                {"name=" + Hex("UNDATED.TXT") + ",data=" + Hex("no date") + ",time=0"});
      },
      undated, kAllTargets, true);
}

// A ZIP may list "a/b/f.txt" without "a" and "a/b". The unpacker makes them
// with the umask off, as it keeps the members' own modes: they must reach the
// new archive with the user's usual mode, never writable by everyone.
TEST_F(ProofTest, DirectoriesTheOriginalDoesNotListGetTheUsualMode) {
  ASSERT_EQ(RunShell("python3 -c \"import zipfile\n"
                     "with zipfile.ZipFile('" + Arc("implicit.zip") + "', 'w') as z:\n"
                     "    i = zipfile.ZipInfo('a/b/f.txt', (2001, 2, 3, 4, 5, 6))\n"
                     "    i.create_system = 3; i.external_attr = 0o100640 << 16\n"
                     "    z.writestr(i, 'f')\""),
            0);
  // A umask of 022 is set only for velm's run, so the folders velm makes for the unlisted paths
  // must come out as 0755.
  const mode_t before = umask(022);
  const VelmResult r = Velm({"/B", "/E7Z", Arc("implicit.zip")});
  umask(before);
  ASSERT_EQ(r.exitCode, 0) << r.screen;
  const std::map<std::string, Listed> listed = ListWith7zz(Arc("implicit.7z"));
  // Exactly three members: the two folders velm adds for the unlisted paths, and the file.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed.at("a").mode, "drwxr-xr-x");
  EXPECT_EQ(listed.at("a/b").mode, "drwxr-xr-x");
  // The file keeps its own 0640 from external_attr.
  EXPECT_EQ(listed.at("a/b/f.txt").mode, "-rw-r-----");
}

// In each case the conversion cannot be faithful. The run exits 2, the original is left byte for
// byte and is the only name in arcDir_, and both the log and the JSON name the member and the
// difference.
TEST_F(ProofTest, DifferencesKeepTheOriginalUnderItsOwnNameAndNameTheMember) {
  struct Case {
    const char* name;
    std::string target;
    std::function<void()> make;
    const char* member;
    const char* difference;
  };
  const Case cases[] = {
      {"dup.zip", "7Z",
       [&] {
         MakeDos(Arc("dup.zip"), {"name=" + Hex("README.TXT") + ",data=" + Hex("one"),
                                  "name=" + Hex("README.TXT") + ",data=" + Hex("two")});
       },
       "README.TXT", "listed twice in the archive, unpacked once"},
      {"tree.zip", "ARC", [&] { Make(Arc("tree.zip"), "zip -qr", kUnixTree, "."); }, "sub/b.txt",
       "missing from the new archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(arcDir_);
    fs::create_directories(arcDir_);
    c.make();
    const std::string before = ReadFile(Arc(c.name));
    // The JSON file is pointed at and any old copy removed, so what is read back comes from this
    // run alone.
    env_["VELMJSON"] = root_ + "/outcomes.json";
    fs::remove(root_ + "/outcomes.json");
    const VelmResult r = Velm({"/B", "/E" + c.target, Arc(c.name)});
    EXPECT_EQ(r.exitCode, 2) << r.screen;
    EXPECT_EQ(ReadFile(Arc(c.name)), before);
    EXPECT_EQ(NamesBelow(arcDir_), std::vector<std::string>{c.name});
    EXPECT_NE(r.log.find(std::string(c.member) + ": " + c.difference), std::string::npos) << r.log;
    const std::string json = ReadFile(root_ + "/outcomes.json");
    EXPECT_NE(json.find("\"outcome\":\"notFaithful\""), std::string::npos) << json;
    EXPECT_NE(json.find(std::string("\"member\":\"") + c.member + "\""), std::string::npos) << json;
    ExpectNoLeftovers();
  }
}

}  // namespace
}  // namespace e2e
