// Archives made on DOS: member names in a code page, their attributes and
// time stamps, and the compression methods of the old tools, through the
// bundled configuration and the real archivers.

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "velm_fixture.h"

namespace e2e {
namespace {

/// A member name as the user sees it and as a DOS tool stored it.
struct DosName {
  std::string unicode;  ///< UTF-8
  std::string stored;   ///< the code-page bytes
};

/// CP437 names, all short enough for ARC (12 bytes as UTF-8).
const std::vector<DosName>& Cp437Names() {
  static const std::vector<DosName> names = {
      {"M\xC3\x9CLLER.TXT", "M\x9ALLER.TXT"},  // MÜLLER
      {"CAF\xC3\xA9.TXT", "CAF\x82.TXT"},      // CAFé
      {"NI\xC3\x91O.TXT", "NI\xA5O.TXT"},      // NIÑO
      {"STRA\xC3\x9F"
       "E.TXT",
       "STRA\xE1"
       "E.TXT"},  // STRAßE
      // ╗═; not ╔╗, whose CP437 bytes C9 BB happen to be the UTF-8 of "ɻ".
      {"\xE2\x95\x97\xE2\x95\x90.TXT", "\xBB\xCD.TXT"},
      {"PLAIN.TXT", "PLAIN.TXT"},
  };
  return names;
}

/// The stamp every test member carries: 1995-06-15 12:34:56 local time.
time_t DosEraStamp() {
  struct tm t = {};
  t.tm_year = 95, t.tm_mon = 5, t.tm_mday = 15, t.tm_hour = 12, t.tm_min = 34, t.tm_sec = 56;
  t.tm_isdst = -1;
  return mktime(&t);
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
  return hex;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string Content(const std::string& unicodeName) { return "member " + unicodeName + "\n"; }

/// One member for tests/e2e/dos_archive.py, with more fields after a ",".
std::string Spec(const std::string& stored, const std::string& content,
                 const std::string& more = "") {
  return "name=" + Hex(stored) + ",data=" + Hex(content) + (more.empty() ? "" : "," + more);
}

class DosArchiveTest : public VelmTest {
 protected:
  /// A ZIP or LZH written the way DOS tools wrote them.
  void WriteDosArchive(const std::string& path, const std::vector<std::string>& specs) {
    fs::create_directories(fs::path(path).parent_path());
    std::string command =
        "python3 " + ShellQuote(SourcePath("tests/e2e/dos_archive.py")) + " " + ShellQuote(path);
    for (const std::string& spec : specs) command += " " + ShellQuote(spec);
    std::string output;
    ASSERT_EQ(0, RunShell(command, &output)) << command << "\n" << output;
  }

  /// Members written under their stored (code-page) names with the DOS-era
  /// stamp, then packed by `packer` (its options; names follow).
  void PackStored(const std::string& path, const std::vector<DosName>& names,
                  const std::string& packer) {
    const std::string stage = root_ + "/stage" + std::to_string(stageCount_++);
    fs::create_directories(stage);
    fs::create_directories(fs::path(path).parent_path());
    std::string command = "cd " + ShellQuote(stage) + " && " + packer + " " + ShellQuote(path);
    for (const DosName& n : names) {
      const std::string file = stage + "/" + n.stored;
      WriteFile(file, Content(n.unicode));
      const struct timespec times[2] = {{DosEraStamp(), 0}, {DosEraStamp(), 0}};
      ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), times, 0));
      command += " " + ShellQuote(n.stored);
    }
    std::string output;
    ASSERT_EQ(0, RunShell(command + " </dev/null", &output)) << command << "\n" << output;
    fs::remove_all(stage);
  }

  /// An archive of `type` marked as made on DOS, holding `names` stored in
  /// their code page.
  void MakeDosArchive(const std::string& path, const std::string& type,
                      const std::vector<DosName>& names) {
    std::vector<std::string> specs;
    for (const DosName& n : names) specs.push_back(Spec(n.stored, Content(n.unicode)));
    if (type == "ZIP" || type == "LZH") {
      WriteDosArchive(path, specs);
    } else if (type == "ARJ") {
      PackStored(path, names, "arj a -2d -y");  // -2d: host MS-DOS
    } else {
      PackStored(path, names, "arc an");  // ARC has no host field: DOS only
    }
  }

  /// The member names that the archiver's own listing shows, as UTF-8.
  static std::set<std::string> ListedNames(const std::string& path) {
    std::set<std::string> names;
    std::string output;
    if (ExtensionOf(path) == "ARC") {
      // Not nomarch: it clears the top bit of every name byte.
      EXPECT_EQ(0, RunShell("arc l " + ShellQuote(path) + " </dev/null", &output)) << output;
      std::istringstream lines(output);
      for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(0, line.find(' '));
        if (name.find(".TXT") != std::string::npos) names.insert(name);
      }
      return names;
    }
    EXPECT_EQ(0, RunShell("LC_ALL=C.UTF-8 7zz l -slt " + ShellQuote(path), &output)) << output;
    std::istringstream lines(output);
    bool members = false;
    for (std::string line; std::getline(lines, line);) {
      if (line == "----------") members = true;
      if (members && line.rfind("Path = ", 0) == 0) names.insert(line.substr(7));
    }
    if (ExtensionOf(path) == "ZIP") {
      std::set<std::string> zipinfo;
      EXPECT_EQ(0, RunShell("LC_ALL=C.UTF-8 unzip -Z1 " + ShellQuote(path), &output)) << output;
      std::istringstream zlines(output);
      for (std::string line; std::getline(zlines, line);) zipinfo.insert(line);
      EXPECT_EQ(names, zipinfo) << path;
    }
    return names;
  }

  /// Unpacks `path` with the archiver of its type into a fresh folder and
  /// checks names, contents and stamps.
  void ExpectMembers(const std::string& path, const std::vector<DosName>& names) {
    SCOPED_TRACE(path);
    std::set<std::string> expected;
    for (const DosName& n : names) expected.insert(n.unicode);
    EXPECT_EQ(expected, ListedNames(path));

    const std::string into = root_ + "/check" + std::to_string(stageCount_++);
    fs::create_directories(into);
    const std::string unpack =
        ExtensionOf(path) == "ARC" ? "arc xno" : "LC_ALL=C.UTF-8 7zz x -y -bso0 -bsp0";
    std::string output;
    ASSERT_EQ(0, RunShell("cd " + ShellQuote(into) + " && " + unpack + " " + ShellQuote(path) +
                              " </dev/null",
                          &output))
        << output;
    for (const DosName& n : names) {
      const std::string file = into + "/" + n.unicode;
      EXPECT_EQ(Content(n.unicode), ReadFile(file)) << n.unicode;
      struct stat st = {};
      ASSERT_EQ(0, stat(file.c_str(), &st)) << n.unicode;
      EXPECT_EQ(DosEraStamp(), st.st_mtime) << n.unicode;
    }
    EXPECT_EQ(names.size(), ReadTree(into).size());
    fs::remove_all(into);
  }
};

// Every source type that can hold code-page names, to every target type of
// the bundled configuration: one run per target converts all four sources.
TEST_F(DosArchiveTest, Cp437NamesComeThroughEveryPair) {
  const std::vector<std::string> sources = {"ZIP", "ARJ", "LZH", "ARC"};
  // "SAME": /O converts each archive to its own type (LZH has no packer).
  for (const std::string target : {"ZIP", "ARJ", "7Z", "ARC", "SAME"}) {
    SCOPED_TRACE("to " + target);
    const std::string dir = Arc(target);
    for (const std::string& source : sources) {
      MakeDosArchive(dir + "/from" + source + "." + source, source, Cp437Names());
    }
    const std::string how = target == "SAME" ? "/O" : "/E" + target;
    const VelmResult r = Velm({how, dir + "/*.*", dir + "/*.LZH"});
    EXPECT_EQ(0, r.exitCode) << r.screen << r.out;
    for (const std::string& source : sources) {
      if (source == target || (target == "SAME" && source == "LZH")) continue;
      ExpectMembers(dir + "/from" + source + "." + (target == "SAME" ? source : target),
                    Cp437Names());
    }
  }
  ExpectNoLeftovers();
}

// A Russian collection says so in VELM.CFG; names already Unicode stay
// exactly as they are, whatever the setting.
TEST_F(DosArchiveTest, CodePageSettingAndUnicodeNames) {
  const std::vector<DosName> russian = {
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2.TXT", "\x8F\x90\x88\x82\x85\x92.TXT"},
      {"PLAIN.TXT", "PLAIN.TXT"}};
  MakeDosArchive(Arc("ru/ru.zip"), "ZIP", russian);
  MakeDosArchive(Arc("ru/ruarj.arj"), "ARJ", russian);

  // UTF-8 names: with the flag, from a Unix zip without it, and in a 7Z.
  const std::vector<DosName> unicode = {
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2.TXT", ""},
      {"M\xC3\x9CLLER.TXT", ""},
      {"\xE2\x95\x94\xE2\x95\x97.TXT", ""}};  // ╔╗
  std::vector<std::string> flagged, unix;
  for (const DosName& n : unicode) {
    flagged.push_back(Spec(n.unicode, Content(n.unicode), "utf8=1"));
    unix.push_back(Spec(n.unicode, Content(n.unicode), "host=unix"));
  }
  WriteDosArchive(Arc("uni/flagged.zip"), flagged);
  WriteDosArchive(Arc("uni/unix.zip"), unix);
  std::vector<DosName> named = unicode;
  for (DosName& n : named) n.stored = n.unicode;
  PackStored(Arc("uni/made.7z"), named, "7zz a -bso0 -bsp0");

  const std::string config = BundledConfig("CODEPAGE=CP866\n");
  VelmResult r = Velm({"/E7Z", Arc("ru/*.*"), Arc("uni/*.zip")}, config);
  EXPECT_EQ(0, r.exitCode) << r.screen;
  ExpectMembers(Arc("ru/ru.7z"), russian);
  ExpectMembers(Arc("ru/ruarj.7z"), russian);
  ExpectMembers(Arc("uni/flagged.7z"), named);
  ExpectMembers(Arc("uni/unix.7z"), named);
  r = Velm({"/EZIP", Arc("uni/made.7z")}, config);
  EXPECT_EQ(0, r.exitCode) << r.screen;
  ExpectMembers(Arc("uni/made.zip"), named);
  r = Velm({"/EARJ", Arc("uni/*.*")}, config);
  EXPECT_EQ(0, r.exitCode) << r.screen;
  for (const char* name : {"flagged.arj", "unix.arj", "made.arj"}) {
    ExpectMembers(Arc("uni/") + name, named);
  }
  ExpectNoLeftovers();
}

// Two members that decode to one name would become one file: the
// conversion fails and the original stays as it was.
TEST_F(DosArchiveTest, NamesThatWouldCollideKeepTheOriginal) {
  WriteDosArchive(Arc("twice.zip"),
                  {Spec("M\x9ALLER.TXT", "dos\n"), Spec("M\xC3\x9CLLER.TXT", "unix\n", "utf8=1")});
  const std::string bytes = ReadFile(Arc("twice.zip"));
  const VelmResult r = Velm({"/E7Z", Arc("twice.zip")});
  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, (r.screen + r.log).find("Unable to rename")) << r.screen;
  const std::vector<std::string> left = ListDirectory(arcDir_);
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ(bytes, ReadFile(Arc(left[0]))) << left[0];
  ExpectNoLeftovers();
}

// A packer that writes the names back in the code page makes an archive
// whose names no modern tool shows right: the member check catches it.
TEST_F(DosArchiveTest, VerifyComparesTheNamesTheUserSees) {
  MakeDosArchive(Arc("dos.zip"), "ZIP", Cp437Names());
  const std::string bytes = ReadFile(Arc("dos.zip"));
  const std::string packer = cfgDir_ + "/dospack";
  WriteFile(packer,
            "#!/bin/sh\nset -e\nt=$(mktemp -d)\nfor f in *; do\n"
            "  cp -p \"$f\" \"$t/$(printf %s \"$f\" | iconv -f UTF-8 -t CP437)\"\ndone\n"
            "cd \"$t\"\narj a -y \"$1\" >/dev/null\ncd /\nrm -rf \"$t\"\n");
  fs::permissions(packer, fs::perms::owner_all);
  std::string config = BundledConfig();
  const size_t line = config.find("\nARC=ARJ ");
  config.replace(line + 1, config.find('\n', line + 1) - line - 1, "ARC=ARJ " + packer + " %1");
  const VelmResult r = Velm({"/EARJ", Arc("dos.zip")}, config);
  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("Members differ, left as it is.")) << r.screen;
  const std::vector<std::string> left = ListDirectory(arcDir_);
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ(bytes, ReadFile(Arc(left[0]))) << left[0];
  ExpectNoLeftovers();
}

// The read-only bit of DOS-made ZIP and ARJ archives reaches the attribute
// check; LZH and ARC unpackers drop it (docs/old-archives.md).
TEST_F(DosArchiveTest, ReadOnlyMembersOfDosArchivesAreSeen) {
  for (const std::string dir : {"flag", "strip"}) {
    WriteDosArchive(Arc(dir + "/ro.zip"),
                    {Spec("RO.TXT", "ro\n", "attr=01"), Spec("RW.TXT", "rw\n")});
    const std::string stage = root_ + "/rostage";
    fs::create_directories(stage);
    WriteFile(stage + "/RO.TXT", "ro\n");
    fs::permissions(stage + "/RO.TXT", fs::perms::owner_read | fs::perms::group_read);
    std::string output;
    ASSERT_EQ(0, RunShell("cd " + ShellQuote(stage) + " && arj a -2d -y " +
                              ShellQuote(Arc(dir + "/roa.arj")) + " RO.TXT </dev/null",
                          &output))
        << output;
    fs::remove_all(stage);
  }

  VelmResult r = Velm({"/E7Z", Arc("flag/*.*")});
  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_EQ(2u, Count(r.screen + r.log, "RO.TXT contains funny attributes")) << r.screen;
  EXPECT_FALSE(fs::exists(Arc("flag/ro.7z")));

  r = Velm({"/E7Z", "/S", Arc("strip/*.*")});
  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_EQ((std::vector<std::string>{"ro.7z", "roa.7z"}), ListDirectory(Arc("strip")));
}

/// One archive of the methods table: how it is made, and whether the bundled
/// configuration can read it when it is whole.
struct MethodCase {
  std::string file;     ///< in the archive folder
  std::string command;  ///< shell command run in a folder holding TEXT.TXT;
                        ///< "%A" is the archive; empty: written by dos_archive.py
  std::string method;   ///< the dos_archive.py method
  bool readable;        ///< false: the bundled unpacker has no decoder for it
};

/// Text that compresses, but not to almost nothing, so that a flipped byte in
/// the middle of the archive lies in the compressed data. Words rather than
/// letters: arc then crunches or squashes it instead of squeezing.
std::string MethodText() {
  static const char* const words[] = {"hello",  "DOS", "world", "archive",
                                      "member", "old", "tools", "crunch"};
  std::string text;
  uint32_t seed = 12345;
  while (text.size() < 12000) {
    seed = seed * 1103515245u + 12345u;
    text += std::string(words[(seed >> 16) % 8]) + " ";
  }
  return text;
}

const std::vector<MethodCase>& MethodCases() {
  static const std::vector<MethodCase> cases = {
      {"store.zip", "", "store", true},
      {"shrink.zip", "", "shrink", true},
      {"implode.zip", "", "implode", true},
      // No Debian tool reads reduce: the archive must fail, never pass empty.
      {"reduce.zip", "", "reduce", false},
      {"deflate.zip", "zip -q -X %A TEXT.TXT", "", true},
      {"deflate64.zip", "7zz a -tzip -mm=Deflate64 -bso0 %A TEXT.TXT", "", true},
      {"bzip2.zip", "zip -q -X -Z bzip2 %A TEXT.TXT", "", true},
      {"lh0.lzh", "jlha az0 %A TEXT.TXT", "", true},
      {"lh5.lzh", "jlha ao0 %A TEXT.TXT", "", true},
      // No Debian tool writes lh1, and 7zz has no decoder for it: a header
      // naming lh1 must fail.
      {"lh1.lzh", "", "lh1", false},
      {"crunch.arc", "arc a %A TEXT.TXT", "", true},
      {"squash.arc", "arc aq %A TEXT.TXT", "", true},
      {"m1.arj", "arj a -2d -m1 -y %A TEXT.TXT", "", true},
      {"m2.arj", "arj a -2d -m2 -y %A TEXT.TXT", "", true},
      {"m3.arj", "arj a -2d -m3 -y %A TEXT.TXT", "", true},
      {"m4.arj", "arj a -2d -m4 -y %A TEXT.TXT", "", true},
  };
  return cases;
}

class MethodsTest : public DosArchiveTest {
 protected:
  void MakeMethodArchive(const MethodCase& c, const std::string& path, bool damaged) {
    if (c.command.empty()) {
      WriteDosArchive(path, {Spec("TEXT.TXT", MethodText(),
                                  "method=" + c.method + (damaged ? ",damage=1" : ""))});
      return;
    }
    const std::string stage = root_ + "/mstage" + std::to_string(stageCount_++);
    fs::create_directories(stage);
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(stage + "/TEXT.TXT", MethodText());
    std::string command = c.command;
    command.replace(command.find("%A"), 2, ShellQuote(path));
    std::string output;
    ASSERT_EQ(0, RunShell("cd " + ShellQuote(stage) + " && " + command + " </dev/null", &output))
        << command << "\n"
        << output;
    fs::remove_all(stage);
    if (!damaged) return;
    std::string bytes = ReadFile(path);
    bytes[bytes.size() / 2] ^= 0x55;
    WriteFile(path, bytes);
  }
};

// Whole archives of each method convert to 7Z with their content; damaged
// ones, and whole ones of a method no unpacker reads, fail and stay.
TEST_F(MethodsTest, OldMethodsUnpackAndDamageFails) {
  for (const MethodCase& c : MethodCases()) {
    MakeMethodArchive(c, Arc("whole/" + c.file), false);
    MakeMethodArchive(c, Arc("damaged/" + c.file), true);
  }
  const VelmResult whole = Velm({"/E7Z", Arc("whole/*.*"), Arc("whole/*.LZH")});
  const VelmResult damaged = Velm({"/E7Z", Arc("damaged/*.*"), Arc("damaged/*.LZH")});
  EXPECT_EQ(2, whole.exitCode) << whole.screen;
  EXPECT_EQ(2, damaged.exitCode) << damaged.screen;
  for (const MethodCase& c : MethodCases()) {
    SCOPED_TRACE(c.file);
    const std::string base = fs::path(c.file).stem().string();
    if (c.readable) {
      EXPECT_TRUE(Files({{"TEXT.TXT", MethodText()}}) == Unpack(Arc("whole/" + base + ".7z")));
    } else {
      EXPECT_FALSE(fs::exists(Arc("whole/" + base + ".7z")));
    }
    EXPECT_FALSE(fs::exists(Arc("damaged/" + base + ".7z")));
  }
  ExpectNoLeftovers();
}

}  // namespace
}  // namespace e2e
