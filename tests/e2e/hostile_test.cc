// Hostile input: member and archive names that a shell or an archiver would
// take apart, and archives that try to write outside the work directory or
// bring links to files outside it.

#include "velm_fixture.h"

namespace e2e {
namespace {

/// Member names that must reach every archiver as one plain name.
const std::vector<std::string>& HostileMemberNames() {
  static const std::vector<std::string> names = {
      "with blanks  inside.txt", "it's.txt",      "say \"hi\".txt", "-rf.txt",
      "x;touch pwned.txt",       "$(touch pwned)", "`touch pwned`", "in<x.txt",
      "out>pwned.txt",           "new\nline.txt", "\xff\xfe.txt",  std::string(251, 'L') + ".txt",
  };
  return names;
}

class HostileTest : public VelmTest {
 protected:
  /// Packs `files` with zip from inside their folder ("."), so that no name is
  /// ever an argument of zip's, as velm's own packing does.
  void PackFromInside(const std::string& archive, const Files& files) {
    const std::string stage = root_ + "/stage" + std::to_string(stageCount_++);
    fs::create_directories(stage);
    for (const auto& [name, content] : files) WriteFile(stage + "/" + name, content);
    std::string output;
    const std::string command = "cd " + ShellQuote(stage) + " && zip -q -X -r " +
                                ShellQuote(archive) + " . </dev/null";
    ASSERT_EQ(0, RunShell(command, &output)) << output;
    fs::remove_all(stage);
  }

  /// Every name below the scratch folder except the log and the archive folder.
  std::vector<std::string> ScratchNames() {
    std::vector<std::string> names;
    for (const std::string& name : NamesBelow(root_)) {
      if (name != "velm.log" && name.rfind("arc", 0) != 0 && name.rfind("cfg", 0) != 0) {
        names.push_back(name);
      }
    }
    return names;
  }

  void ExpectNoStrayFiles(const std::vector<std::string>& before) {
    EXPECT_EQ(before, ScratchNames());
    EXPECT_FALSE(fs::exists(root_ + "/pwned"));
    EXPECT_FALSE(fs::exists(arcDir_ + "/pwned"));
    ExpectNoLeftovers();
  }
};

// Every hostile member name in one archive, converted to each target type;
// the new archive holds every name as it was packed.
class MemberNameTest : public HostileTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MemberNameTest, ConvertsEveryNameAndRunsNothing) {
  const std::string target = GetParam();
  Files files;
  for (const std::string& name : HostileMemberNames()) files[name] = "content of " + name + "\n";
  PackFromInside(Arc("hostile.zip"), files);
  Files expected = files;
  // Not UTF-8: velm gives the name its CP437 characters (no-break space, "■").
  auto notUtf8 = expected.extract("\xff\xfe.txt");
  notUtf8.key() = "\xC2\xA0\xE2\x96\xA0.txt";
  expected.insert(std::move(notUtf8));
  const std::string original = ReadFile(Arc("hostile.zip"));
  const std::vector<std::string> before = ScratchNames();

  VelmResult r = Velm({"/E" + target, Arc("hostile.zip")});

  ExpectNoStrayFiles(before);
  const std::string converted = "hostile." + std::string(target == "7Z" ? "7z" : "arj");
  if (r.exitCode == 0) {
    EXPECT_EQ(std::vector<std::string>{converted}, ListDirectory(arcDir_));
    EXPECT_EQ(expected, Unpack(Arc(converted)));
  } else {
    // A name the packer cannot store: verification keeps the original.
    EXPECT_EQ(2, r.exitCode) << r.screen;
    EXPECT_EQ(std::vector<std::string>{"hostile.z!p"}, ListDirectory(arcDir_));
    EXPECT_EQ(original, ReadFile(Arc("hostile.z!p")));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, MemberNameTest, ::testing::Values("7Z", "ARJ"),
                         [](const auto& test) { return std::string(test.param); });

// Archive names beyond the awkward ones of the failure tests.
class HostileArchiveNameTest : public HostileTest,
                               public ::testing::WithParamInterface<std::string> {};

TEST_P(HostileArchiveNameTest, ConvertsUnderTheSameBaseName) {
  const std::string name = GetParam();
  const std::string base = name.substr(0, name.rfind('.'));
  Pack(Arc(name), SomeFiles());
  const std::vector<std::string> before = ScratchNames();

  VelmResult r = Velm({"/E7Z", Arc(name)});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_EQ(std::vector<std::string>{base + ".7z"}, ListDirectory(arcDir_));
  EXPECT_EQ(SomeFiles(), Unpack(Arc(base + ".7z")));
  EXPECT_NE(std::string::npos, r.screen.find("-- Converted")) << r.screen;
  ExpectNoStrayFiles(before);
}

INSTANTIATE_TEST_SUITE_P(Names, HostileArchiveNameTest,
                         ::testing::Values("new\nline.zip", "\xff\xfe.zip",
                                           std::string(251, 'N') + ".zip"),
                         [](const auto& test) { return "Name" + std::to_string(test.index); });

// A line end or another control character in a name never makes two lines
// of one archive: FILES.FIX (which FIXER= reads), the log and the transcript
// write it escaped, as VELMJSON does.
TEST_F(HostileTest, ControlCharactersInANameNeverSplitALine) {
  Pack(Arc("two\nlines.zip"), SomeFiles());
  Pack(Arc("tab\there.zip"), SomeFiles());
  Pack(Arc("back\\slash.zip"), SomeFiles());

  VelmResult r = Velm({"/F", "/L+", "/E7Z", Arc("*.zip")}, BundledConfig("SWITCH=/Y-\n"));

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_EQ((std::vector<std::string>{"back\\slash.7z", "tab\there.7z", "two\nlines.7z"}),
            ListDirectory(arcDir_));
  const std::vector<std::string> fixes = Lines(ReadFile(root_ + "/FILES.FIX"));
  EXPECT_EQ((std::vector<std::string>{Arc("back\\\\slash.zip") + " back\\\\slash.7z",
                                      Arc("tab\\there.zip") + " tab\\there.7z",
                                      Arc("two\\nlines.zip") + " two\\nlines.7z"}),
            fixes);
  for (const std::string& text : {r.log, r.screen}) {
    for (const std::string& line : Lines(text)) {
      EXPECT_NE(0u, line.rfind("lines.", 0)) << line;
      EXPECT_EQ(std::string::npos, line.find('\t')) << line;
    }
  }
  EXPECT_NE(std::string::npos, r.log.find("two\\nlines.7z")) << r.log;
}

/// One entry of a ZIP archive made with python3's zipfile module.
struct Entry {
  std::string name;
  std::string content;  ///< the link target for a link
  bool link = false;
  bool executable = false;
};

/// An archive that reaches outside the work directory, and the switches it
/// is converted with.
struct EscapeCase {
  const char* label;
  std::vector<Entry> entries;
  std::vector<std::string> switches;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.label; }

class EscapeTest : public HostileTest, public ::testing::WithParamInterface<EscapeCase> {
 protected:
  void MakeZip(const std::string& archive, const std::vector<Entry>& entries) {
    std::string script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n";
    for (const Entry& e : entries) {
      script += "    i = zipfile.ZipInfo(" + PythonText(e.name) + ")\n";
      script += "    i.create_system = 3\n";
      const char* mode = e.link ? "0o120777" : e.executable ? "0o100755" : "0o100644";
      script += std::string("    i.external_attr = ") + mode + " << 16\n";
      script += "    z.writestr(i, " + PythonText(e.content) + ")\n";
    }
    WriteFile(root_ + "/make.py", script);
    std::string output;
    ASSERT_EQ(0, RunShell("python3 " + ShellQuote(root_ + "/make.py") + " " + ShellQuote(archive),
                          &output))
        << output;
    fs::remove(root_ + "/make.py");
  }

  static std::string PythonText(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
      if (c == '\n') {
        quoted += "\\n";
        continue;
      }
      if (c == '\'' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return quoted + "'";
  }
};

TEST_P(EscapeTest, ArchiveIsBadAndNothingOutsideChanges) {
  const EscapeCase& c = GetParam();
  std::vector<Entry> entries = {{"ok.txt", "fine\n"}};
  entries.insert(entries.end(), c.entries.begin(), c.entries.end());
  MakeZip(Arc("escape.zip"), entries);
  const std::string bytes = ReadFile(Arc("escape.zip"));
  const std::string passwd = ReadFile("/etc/passwd");
  const std::string parent = fs::path(root_).parent_path().string();
  const bool outsideBefore = fs::exists(parent + "/outside") || fs::exists(parent + "/up.txt");
  const std::vector<std::string> before = ScratchNames();

  std::vector<std::string> args = c.switches;
  args.push_back(Arc("escape.zip"));
  // Without verification only velm's own check stands between a link and the packer.
  VelmResult r = Velm(args, BundledConfig("VERIFY=OFF\n"));

  const std::vector<std::string> left = ListDirectory(arcDir_);
  ASSERT_EQ(1u, left.size()) << ::testing::PrintToString(left);
  // A name the unpacker had to cut ("../" or a leading "/") is not the
  // member the original held, so the original stays.
  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_TRUE(left[0] == "escape.zip" || left[0] == "escape.z!p") << left[0];
  EXPECT_EQ(bytes, ReadFile(Arc(left[0])));
  EXPECT_EQ(passwd, ReadFile("/etc/passwd"));
  EXPECT_EQ(outsideBefore, fs::exists(parent + "/outside") || fs::exists(parent + "/up.txt"));
  ExpectNoStrayFiles(before);
}

// The archivers of the bundled configuration are first looked up while the
// work subdirectory, full of the archive's files, is the current directory.
TEST_F(EscapeTest, ProgramsInsideAnArchiveAreNeverRun) {
  const std::string payload = "#!/bin/sh\necho \"$0 $*\" >> " + ShellQuote(root_ + "/pwned") + "\n";
  std::vector<Entry> entries = {{"ok.txt", "fine\n"}};
  for (const char* name : {"7zz", "arj", "unzip", "zip", "nomarch", "arc"}) {
    entries.push_back({name, payload, false, true});
  }
  MakeZip(Arc("tools.zip"), entries);
  const Files expected = Unpack(Arc("tools.zip"));
  MakeZip(Arc("next.zip"), {{"next.txt", "next\n"}});
  const std::vector<std::string> before = ScratchNames();

  VelmResult r = Velm({"/E7Z", Arc("tools.zip"), Arc("next.zip")});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_EQ(expected, Unpack(Arc("tools.7z")));
  EXPECT_EQ((std::vector<std::string>{"next.7z", "tools.7z"}), ListDirectory(arcDir_));
  ExpectNoStrayFiles(before);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, EscapeTest,
    ::testing::Values(
        EscapeCase{"DotDot", {{"../outside.txt", "escaped\n"}}, {"/EARJ"}},
        EscapeCase{"Absolute", {{"/abs/path.txt", "escaped\n"}}, {"/EARJ", "/B"}},
        EscapeCase{"AbsoluteNoSubdirectories", {{"/abs/path.txt", "escaped\n"}}, {"/EARJ"}},
        EscapeCase{"SubDotDot", {{"sub/../../up.txt", "escaped\n"}}, {"/EARJ", "/B"}},
        EscapeCase{"LinkToPasswd", {{"passwd", "/etc/passwd", true}}, {"/EARJ"}},
        EscapeCase{"LinkToPasswdStripped", {{"passwd", "/etc/passwd", true}}, {"/EARJ", "/S"}},
        EscapeCase{"LinkToPasswdUnflagged", {{"passwd", "/etc/passwd", true}}, {"/E7Z", "/A-"}},
        EscapeCase{"LinkOut", {{"out", "../../outside", true}}, {"/EZIP", "/S"}},
        EscapeCase{"LinkInSubdirectory",
                   {{"sub/deep.txt", "deep\n"}, {"sub/passwd", "/etc/passwd", true}},
                   {"/EARJ", "/B", "/S"}}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace e2e
