// Every outcome tells the truth: what is on disk, the counters, the exit
// code and the VELMJSON records say the same.

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "velm_fixture.h"

namespace e2e {
namespace {

// Reads the VELMJSON file: the archive records by path, and the summary.
struct Records {
  // Keyed by each record's "path" field, the full path velm wrote, so lookups go through Arc(...);
  // a second record with the same path replaces the first.
  std::map<std::string, nlohmann::json> archives;
  // The last line that has a "summary" key; its counters sit one level down under "summary",
  // beside "exit_code".
  nlohmann::json summary;
};

// Takes the file as JSON Lines, one document per line; a line that is not JSON makes
// nlohmann::json::parse throw, which fails the test.
Records ReadRecords(const std::string& path) {
  Records records;
  std::istringstream lines(ReadFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    const nlohmann::json record = nlohmann::json::parse(line);
    if (record.contains("summary")) {
      records.summary = record;
    } else {
      records.archives[record["path"].get<std::string>()] = record;
    }
  }
  return records;
}

// The search restarts one character after each match, so overlapping matches count: "aaa" holds
// "aa" twice.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class OutcomesTest : public VelmTest {
 protected:
  // Every run in this fixture and in those derived from it writes its records to jsonPath_. That
  // member is already set here, because members are initialised before the constructor body runs.
  OutcomesTest() { env_["VELMJSON"] = jsonPath_; }

  // A ZIP/ARJ configuration with `unpacker7z` as the 7Z unpacker.
  static std::string ConfigWith7zUnpacker(const std::string& unpacker7z) {
    // ZIP and ARJ both unpack and pack, and DEFAULT=ARJ. 7Z archives are unpacked by the named
    // program but packed by 7zz, so a test can make only the 7Z unpacker missing or unusable.
    return "UNARC=ZIP unzip -o %1 >NUL\nUNARC=ARJ arj x -y -i %1 >NUL\nUNARC=7Z " + unpacker7z +
           " x -y %1\nARC=ZIP zip -q -X -r %1 .\nARC=ARJ arj a -y -i -r -x.* %1 >NUL\n"
           "ARC=7Z 7zz a -t7z -bso0 -bsp0 %1\nDEFAULT=ARJ\n";
  }

  // OUTER.ZIP holding IN.ZIP, IN2.7Z and a text file; PLAIN.ZIP beside it.
  void MakeNestedCollection() {
    // The inner archives are made outside arcDir_, so the run's walk never meets them; only their
    // bytes go into OUTER.ZIP.
    Pack(root_ + "/inner/IN.ZIP", SomeFiles());
    Pack(root_ + "/inner/IN2.7Z", {{"seven.txt", "inside the 7z\n"}});
    // Kept to check that the unconvertible IN2.7Z comes out of the parent byte for byte.
    in2Bytes_ = ReadFile(root_ + "/inner/IN2.7Z");
    Pack(Arc("OUTER.ZIP"), {{"IN.ZIP", ReadFile(root_ + "/inner/IN.ZIP")},
                            {"IN2.7Z", in2Bytes_},
                            {"notes.txt", "outer notes\n"}});
    Pack(Arc("PLAIN.ZIP"), SomeFiles());
  }

  // The parent converted; the nested archive whose unpacker cannot be used
  // is inside it as it was.
  void ExpectParentConverted(const VelmResult& r) {
    EXPECT_EQ(0, r.exitCode) << r.screen;
    // Both top-level ZIPs were replaced by ARJ archives and nothing else is left, so the unusable
    // nested unpacker did not fail the parent.
    ASSERT_EQ((std::vector<std::string>{"OUTER.ARJ", "PLAIN.ARJ"}), ListDirectory(arcDir_))
        << r.screen;
    const Files outer = Unpack(Arc("OUTER.ARJ"));
    ASSERT_EQ(1u, outer.count("IN2.7Z")) << ::testing::PrintToString(outer) << r.screen;
    EXPECT_EQ(in2Bytes_, outer.at("IN2.7Z"));
    // The nested ZIP, whose unpacker works, was converted in place beside the untouched 7Z.
    EXPECT_EQ(1u, outer.count("IN.ARJ"));
    EXPECT_EQ(0u, outer.count("IN.ZIP"));
    // Two conversions, the two top-level archives. No Skipped or Corrupted line may show the
    // nested 7Z as a separate outcome.
    EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Converted: ", 2))) << r.screen;
    EXPECT_EQ(std::string::npos, r.screen.find("Skipped:")) << r.screen;
    EXPECT_EQ(std::string::npos, r.screen.find("Corrupted:")) << r.screen;
    // One outcome per archive, the next archive's line whole.
    EXPECT_EQ(2u, Count(r.screen, "-- Converted")) << r.screen;
    // The exact padded line shows that the nested archive's message did not break into PLAIN.ZIP's
    // line.
    EXPECT_NE(std::string::npos,
              r.screen.find("  PLAIN.ZIP          ==>  PLAIN.ARJ      -- Converted"))
        << r.screen;
    const Records records = ReadRecords(jsonPath_);
    EXPECT_EQ("converted", records.archives.at(Arc("OUTER.ZIP"))["outcome"]);
    EXPECT_EQ("converted", records.archives.at(Arc("PLAIN.ZIP"))["outcome"]);
    EXPECT_EQ(0, records.summary["exit_code"]);
    EXPECT_EQ(2, records.summary["summary"]["converted"]);
    EXPECT_EQ(0, records.summary["summary"]["skipped"]);
    ExpectNoLeftovers();
  }

  // Built from root_, which the base class has set before this initialiser runs.
  std::string jsonPath_ = root_ + "/outcomes.json";
  std::string in2Bytes_;
};

TEST_F(OutcomesTest, NestedArchiveWithoutItsUnpackerStaysInsideItsParent) {
  MakeNestedCollection();

  // nosuch7z is not on PATH, so only the nested IN2.7Z meets the missing unpacker.
  VelmResult r = Velm({"/EARJ", arcDir_ + "/*.ZIP"}, ConfigWith7zUnpacker("nosuch7z"));

  ExpectParentConverted(r);
  EXPECT_EQ(1u, Count(r.screen, "nosuch7z not found")) << r.screen;
}

TEST_F(OutcomesTest, NestedArchiveWhoseUnpackerFailsItsCrcTestStaysInsideItsParent) {
  MakeNestedCollection();
  const std::string fake = cfgDir_ + "/fake7z";
  // A wrapper that passes every argument to 7zz, so it works as a 7Z unpacker until its bytes
  // change.
  WriteFile(fake, "#!/bin/sh\nexec 7zz \"$@\"\n");
  chmod(fake.c_str(), 0755);
  WriteFile(cfgDir_ + "/FILES.CRC", "fake7z\n");
  std::string output;
  // velmsum runs in cfgDir_ and records checksums for the programs listed in FILES.CRC.
  ASSERT_EQ(0, RunShell("cd " + ShellQuote(cfgDir_) + " && " + BuiltProgram("velmsum"), &output))
      << output;
  // Changed after its checksum was taken.
  WriteFile(fake, "#!/bin/sh\nexec 7zz \"$@\" # changed\n");

  // The rewritten fake7z no longer matches its recorded checksum, so it fails the CRC test when
  // velm reaches IN2.7Z.
  VelmResult r = Velm({"/EARJ", arcDir_ + "/*.ZIP"}, ConfigWith7zUnpacker("fake7z"));

  ExpectParentConverted(r);
  EXPECT_EQ(1u, Count(r.screen, "failed its CRC test")) << r.screen;
}

// Scanners that never scanned: each leaves the archive as it was.
TEST_F(OutcomesTest, ScanThatDidNotHappenNeverPassesAnArchive) {
  // Three ways for the scanner never to scan: exec fails on a missing interpreter, exec fails on
  // an ELF header with no valid body, and the shell kills itself with SIGKILL. None of them
  // reports a result.
  const std::vector<std::pair<std::string, std::string>> scanners = {
      {"no interpreter", "#!/no/such/interpreter\nexit 0\n"},
      {"not an executable format", std::string("\x7f"
                                               "ELF",
                                               4) +
                                       "broken"},
      {"killed by a signal", "#!/bin/sh\nkill -9 $$\n"},
  };
  for (const auto& [what, content] : scanners) {
    SCOPED_TRACE(what);
    // Each case starts with a fresh archive and no records file, so the records read below belong
    // to this case alone.
    fs::remove_all(arcDir_);
    fs::remove(jsonPath_);
    Pack(Arc("a.zip"), SomeFiles());
    const std::string bytes = ReadFile(Arc("a.zip"));
    const std::string scanner = root_ + "/scanner/scan";
    WriteFile(scanner, content);
    chmod(scanner.c_str(), 0755);
    // The scanner is found through SCANV as root_/scanner/scan, the path the screen message must
    // name.
    env_["SCANV"] = root_ + "/scanner";

    VelmResult r = Velm({"/V", "/EARJ", Arc("a.zip")}, BundledConfig());

    EXPECT_EQ(2, r.exitCode) << r.screen;
    EXPECT_EQ(std::vector<std::string>{"a.zip"}, ListDirectory(arcDir_));
    EXPECT_EQ(bytes, ReadFile(Arc("a.zip")));
    EXPECT_NE(std::string::npos, r.screen.find("Virus scanner " + scanner + " ")) << r.screen;
    // Not damaged: counted in words of its own.
    EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Not scanned:", 1, 6))) << r.screen;
    EXPECT_EQ(std::string::npos, r.screen.find("Corrupted:")) << r.screen;
    const Records records = ReadRecords(jsonPath_);
    // The record keeps the scanner failure apart from a damaged archive.
    EXPECT_EQ("scanFailed", records.archives.at(Arc("a.zip"))["outcome"]);
    EXPECT_EQ(2, records.summary["exit_code"]);
    ExpectNoLeftovers();
  }
}

TEST_F(OutcomesTest, VirusScanWithoutNestedConversionWarnsOnce) {
  Pack(Arc("a.zip"), SomeFiles());
  Pack(Arc("b.zip"), SomeFiles());
  const std::string scanner = root_ + "/scanner/scan";
  WriteFile(scanner, "#!/bin/sh\nexit 0\n");
  chmod(scanner.c_str(), 0755);
  env_["SCANV"] = root_ + "/scanner";

  // /N- turns off nested conversion, so /V has nothing nested to scan. The warning must appear
  // once for the run, not once per archive.
  VelmResult r = Velm({"/V", "/N-", "/EARJ", arcDir_ + "/*.zip"});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_EQ(1u, Count(r.screen, "/V with /N- scans nothing")) << r.screen;
}

TEST_F(OutcomesTest, WalksNeverEnterTheBadOrVirusDirectory) {
  // The ZIP local-header signature followed by junk: recognised as a ZIP, then failing to unpack,
  // so it goes to BADDIR.
  WriteFile(Arc("bad1.zip"), "PK\x03\x04 not really an archive");
  WriteFile(Arc("sub/bad2.zip"), "PK\x03\x04 not one either");
  Pack(Arc("good.zip"), SomeFiles());
  // Already there from an earlier run: left alone.
  Pack(Arc("BAD/old.zip"), SomeFiles());
  Pack(Arc("VIRUS/kept.zip"), SomeFiles());
  const std::string config =
      BundledConfig("BADDIR=" + Arc("BAD") + "\nVIRUSDIR=" + Arc("VIRUS") + "\nVERIFY=OFF\n");

  VelmResult r = Velm({"/R", "/EARJ", arcDir_ + "/*.zip"}, config);

  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Corrupted: ", 2))) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Converted: ", 1))) << r.screen;
  // Failures from the top folder and from a subfolder land in the same BAD folder, beside what was
  // there before.
  EXPECT_EQ((std::vector<std::string>{"bad1.zip", "bad2.zip", "old.zip"}),
            ListDirectory(Arc("BAD")));
  EXPECT_EQ(std::vector<std::string>{"kept.zip"}, ListDirectory(Arc("VIRUS")));
  EXPECT_TRUE(fs::exists(Arc("good.arj")));
  ExpectNoLeftovers();
}

// std::bad_alloc from anywhere in the run: the whole clean-up, exit 7.
TEST_F(OutcomesTest, OutOfMemoryEndsTheRunThroughTheCleanUp) {
  // velm_faulty reads VELM_FAULT as "step:nomem" and throws std::bad_alloc at that step. The loop
  // ends when a step is no longer reached or once a fault fired in RunChild, which runs while a
  // work directory exists.
  program_ = "velm_faulty";
  bool metInsideTheWorkDirectory = false;
  for (int step = 1; step <= 16 && !metInsideTheWorkDirectory; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    fs::remove_all(arcDir_);
    Pack(Arc("a.zip"), SomeFiles());
    env_["VELM_FAULT"] = std::to_string(step) + ":nomem";

    VelmResult r = Velm({"/EARJ", Arc("a.zip")});

    if (r.screen.find("injected fault") == std::string::npos) break;
    metInsideTheWorkDirectory = r.screen.find("(RunChild)") != std::string::npos;
    EXPECT_EQ(7, r.exitCode) << r.screen;
    EXPECT_NE(std::string::npos, r.screen.find("velm: internal error:")) << r.screen;
    const std::vector<std::string> names = ListDirectory(arcDir_);
    // The fault may land before or after the new archive replaced the original, but never leaves
    // both or neither.
    EXPECT_TRUE(names == std::vector<std::string>{"a.zip"} ||
                names == std::vector<std::string>{"a.arj"})
        << ::testing::PrintToString(names);
    ExpectNoLeftovers();
  }
  // At least one step must have reached RunChild, or the clean-up from inside the work directory
  // went untested.
  EXPECT_TRUE(metInsideTheWorkDirectory);
}

// A child that cannot start for lack of memory ends the run with 6 and the
// archive stays as it was.
TEST_F(OutcomesTest, AChildWithoutMemoryToStartEndsTheRunWithSix) {
  program_ = "velm_faulty";
  Pack(Arc("a.zip"), SomeFiles());
  // The fault fires at RunChild's first start of a child, before any unpacking.
  env_["VELM_FAULT"] = "1:12:RunChild";

  VelmResult r = Velm({"/EARJ", Arc("a.zip")});

  EXPECT_EQ(6, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("Insufficient memory to execute VELM.")) << r.screen;
  EXPECT_EQ(std::vector<std::string>{"a.zip"}, ListDirectory(arcDir_));
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.zip")));
  ExpectNoLeftovers();
}

// The list after the summary says why in words, never in the records' names.
class ListWordsTest;
struct ListCase {
  const char* label;
  // Takes the fixture so it can call the public helpers PackIn and PackNested.
  std::function<void(ListWordsTest&)> make;  ///< puts the archives in place
  std::vector<std::string> args;             ///< below the archive folder
  std::string config;                        ///< added to the bundled one
  std::string words;                         ///< the list's text
  std::string name;                          ///< the record's name, never listed
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.label; }

class ListWordsTest : public OutcomesTest, public ::testing::WithParamInterface<ListCase> {
 public:
  // Lets a case's make lambda, which is not a member, put archives in the archive folder.
  void PackIn(const std::string& name, const Files& files) { Pack(Arc(name), files); }
  /// `name` in the archive folder holding the archives `inside`, each of `SomeFiles()`.
  void PackNested(const std::string& name, const std::vector<std::string>& inside) {
    // A plain file beside the nested archives, so the outer archive always holds more than
    // archives.
    Files files = {{"notes.txt", "notes\n"}};
    for (const std::string& inner : inside) {
      Pack(root_ + "/inner/" + inner, SomeFiles());
      files[inner] = ReadFile(root_ + "/inner/" + inner);
    }
    PackIn(name, files);
  }
};

TEST_P(ListWordsTest, NotConvertedListSaysWhyInWords) {
  const ListCase& c = GetParam();
  c.make(*this);
  // Only the first two entries are used: the option, and the name or pattern resolved inside the
  // archive folder.
  std::vector<std::string> args = {c.args[0], Arc(c.args[1])};

  VelmResult r = Velm(args, BundledConfig(c.config));

  EXPECT_EQ(2, r.exitCode) << r.screen;
  const size_t list = r.screen.find("Not converted:");
  ASSERT_NE(std::string::npos, list) << r.screen;
  // The words head the archive's group, with the count.
  EXPECT_NE(std::string::npos, r.screen.find("\n  " + c.words + ": 1\n", list)) << r.screen;
  // The record's internal name must not appear anywhere in the list.
  EXPECT_EQ(std::string::npos, r.screen.find(c.name, list)) << r.screen;
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, ListWordsTest,
    ::testing::Values(ListCase{"NameTooLong",
                               [](ListWordsTest& fixture) {
                                 // 252 'x' plus ".7z" is 255 characters. The new name with ".zip"
                                 // is 256, longer than the 255-byte names that common Linux file
                                 // systems allow.
                                 fixture.PackIn(std::string(252, 'x') + ".7z", SomeFiles());
                               },
                               {"/Ezip", "*.7z"},
                               "",
                               "new name too long for the file system",
                               "nameTooLong"},
                      ListCase{"TooManyNested",
                               [](ListWordsTest& fixture) {
                                 // Two nested archives against NESTCOUNT=1: the second is one too
                                 // many, so the parent is not converted.
                                 fixture.PackNested("OUTER.ZIP", {"IN1.ZIP", "IN2.ZIP"});
                               },
                               {"/E7Z", "OUTER.ZIP"},
                               "NESTCOUNT=1\n",
                               "more nested archives than NESTCOUNT= allows",
                               "tooManyNested"}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace e2e
