/*
 * Tests velmsum mostly as the built program, started through the shell in a temporary directory
 * that is the current one. The report is compared with CRC-32s from Python's zlib, and VELM.CRC is
 * read back through velm's ChecksumFile parser. The fixture tests skip when the program is not
 * built. CleanPath is tested directly, and the last test calls BuildChecksumFile in-process and
 * checks that velm accepts the result.
 */
#include "velmsum/velmsum.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/integrity/checksum_file.h"
#include "common/text/text.h"
#include "test_util.h"

namespace {

/// Output of one velmsum run, started through the shell in the current folder.
struct VelmsumRun {
  int code = -1;
  std::string out;
  std::string err;
};

VelmsumRun Velmsum(const std::string& arguments, const std::string& environment = "") {
  VelmsumRun run;
  // Output and errors go to files in the current directory, which is why the directory listings
  // below include velmsum.out and velmsum.err. Environment assignments come before the program
  // inside the subshell.
  run.code = RunShell("(" + environment + " '" + BuiltProgram("velmsum") + "' " + arguments +
                          " >velmsum.out 2>velmsum.err)",
                      nullptr);
  run.out = ReadFile("velmsum.out");
  run.err = ReadFile("velmsum.err");
  return run;
}

/// CRC-32s as an independent tool computes them, in velmsum's report form.
std::vector<std::string> ReferenceCrcs(const std::vector<std::string>& paths) {
  std::string command =
      "python3 -c 'import sys,zlib\nfor p in sys.argv[1:]: print(\"%08X\" % zlib.crc32(open(p,\"rb\").read()))'";
  for (const std::string& path : paths) command += " '" + path + "'";
  std::string out;
  RunShell(command, &out);
  std::vector<std::string> crcs;
  // Each printed CRC is eight hex digits and a newline, hence the steps of 9.
  for (size_t pos = 0; pos + 8 <= out.size(); pos += 9) crcs.push_back(out.substr(pos, 8));
  return crcs;
}

std::vector<std::pair<std::string, uint32_t>> Entries(const std::string& image) {
  ChecksumList list;
  // EXPECT rather than ASSERT, so the caller still gets the nodes to compare after a failed load.
  EXPECT_EQ(ChecksumLoad::kLoaded, ParseChecksumFile(image, list));
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (const CrcListNode& node : list.nodes) entries.emplace_back(node.name, node.crc);
  return entries;
}

class VelmsumTest : public testing::Test {
 protected:
  void SetUp() override {
    // test -x checks that the built program exists and may be run.
    if (RunShell("test -x '" + BuiltProgram("velmsum") + "'") != 0) GTEST_SKIP() << "velmsum not built";
  }
  ScopedTempDir dir;
};

TEST(CleanPathTest, DoubledSeparatorsOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"a//b", "a/b"},
      {"a///b//", "a/b/"},
      {"//server/share//x", "//server/share/x"},  // a leading pair stays
      {"///x", "//x"},
      {"/usr/bin/unzip", "/usr/bin/unzip"},
      {" name with blanks.exe  ", " name with blanks.exe  "},
      {"Verylongname.extension", "Verylongname.extension"},
      {"", ""},
  };
  for (const auto& [line, cleaned] : cases) EXPECT_EQ(cleaned, CleanPath(line)) << line;
}

TEST_F(VelmsumTest, ReportsAndWritesEveryFoundFile) {
  WriteFile("prog1", "first program");
  WriteFile("sub dir/Tool.exe", std::string(100000, 'x'));
  WriteFile("bin/lower", "found along PATH");
  WriteFile("VELM.CRC", "from an earlier run");
  // Covers CRLF and LF endings, a doubled slash, a missing name, an empty line, a directory
  // (reported as not found), a name found only along PATH, and a repeated name.
  WriteFile("FILES.CRC",
            "prog1\r\nsub dir//Tool.exe\r\nmissing\r\n\r\nsub dir\nlower\nprog1");
  // bin is put first on PATH, so "lower", which does not stand in the current directory, is found
  // there.
  VelmsumRun run = Velmsum("", "PATH=\"$PWD/bin:$PATH\"");
  ASSERT_EQ(0, run.code) << run.err;
  std::vector<std::string> crcs = ReferenceCrcs({"prog1", "sub dir/Tool.exe", "bin/lower"});
  ASSERT_EQ(3u, crcs.size());
  const std::string& crc1 = crcs[0];
  const std::string& crc2 = crcs[1];
  const std::string& crc3 = crcs[2];
  // Report lines follow the list's order, and the empty line gives none.
  EXPECT_EQ("PROG1 = " + crc1 + "\nTOOL.EXE = " + crc2 +
                "\nFile not found: missing\nFile not found: sub dir\nLOWER = " + crc3 +
                "\nPROG1 = " + crc1 + "\n",
            run.out);
  EXPECT_EQ("", run.err);
  auto entries = Entries(ReadFile("VELM.CRC"));
  ASSERT_EQ(4u, entries.size());
  EXPECT_EQ("PROG1", entries[0].first);
  EXPECT_EQ(crc1, HexText(entries[0].second, 8));
  EXPECT_EQ("TOOL.EXE", entries[1].first);
  EXPECT_EQ(crc2, HexText(entries[1].second, 8));
  EXPECT_EQ("LOWER", entries[2].first);
  EXPECT_EQ(entries[0], entries[3]);  // listed twice: two entries
  // No VELM.CRC.new is left beside the replaced file.
  EXPECT_EQ((std::vector<std::string>{"FILES.CRC", "VELM.CRC", "bin", "prog1", "sub dir",
                                      "velmsum.err", "velmsum.out"}),
            ListDirectory(dir.path()));
}

TEST_F(VelmsumTest, ListNamedOnTheCommandLineWithAwkwardCharacters) {
  WriteFile("it's a \"list\" $x;.txt", "a long file name.with.dots\n");
  WriteFile("a long file name.with.dots", "");
  // Shell quoting passes a list name with a quote, a dollar sign and a semicolon through
  // unchanged; the second argument is ignored.
  VelmsumRun run = Velmsum("'it'\\''s a \"list\" $x;.txt' ignored-argument");
  ASSERT_EQ(0, run.code) << run.err;
  // An empty file has the CRC-32 00000000.
  EXPECT_EQ("A LONG FILE  = 00000000\n", run.out);  // names are cut to 12 characters
}

TEST_F(VelmsumTest, EmptyListGivesFourZeroBytes) {
  // Only empty lines: no entry is written, so the file is just the zero check.
  WriteFile("FILES.CRC", "\n\r\n\n");
  VelmsumRun run = Velmsum("");
  EXPECT_EQ(0, run.code);
  EXPECT_EQ("", run.out);
  EXPECT_EQ(std::string(4, '\0'), ReadFile("VELM.CRC"));
}

TEST_F(VelmsumTest, MissingListLeavesTheOldFileAlone) {
  WriteFile("VELM.CRC", "old contents");
  VelmsumRun run = Velmsum("nolist.txt");
  // 2 is the DOS file-not-found number. Since the list is read before any temporary file is made,
  // no VELM.CRC.new appears.
  EXPECT_EQ(2, run.code);
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0u, run.err.find("ERROR #2:  File not found")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("nolist.txt")) << run.err;
  EXPECT_EQ("old contents", ReadFile("VELM.CRC"));
  EXPECT_EQ((std::vector<std::string>{"VELM.CRC", "velmsum.err", "velmsum.out"}),
            ListDirectory(dir.path()));
}

TEST_F(VelmsumTest, UnreadableProgramLeavesTheOldFileAlone) {
  // Reading the start of /proc/self/mem fails after a successful open.
  if (ReadFile("/proc/self/mem").size() != 0 || RunShell("test -f /proc/self/mem") != 0) {
    GTEST_SKIP() << "no file that fails on read";
  }
  WriteFile("VELM.CRC", "old contents");
  WriteFile("prog", "x");
  WriteFile("FILES.CRC", "prog\n/proc/self/mem\n");
  VelmsumRun run = Velmsum("");
  // The failure comes after prog was already entered in the temporary file, and that file is
  // deleted again.
  EXPECT_EQ(100, run.code);
  EXPECT_EQ(0u, run.err.find("ERROR #100:  Disk read error")) << run.err;
  EXPECT_EQ("old contents", ReadFile("VELM.CRC"));
  EXPECT_EQ((std::vector<std::string>{"FILES.CRC", "VELM.CRC", "prog", "velmsum.err",
                                      "velmsum.out"}),
            ListDirectory(dir.path()));
}

TEST_F(VelmsumTest, ListThatIsADirectoryIsAnError) {
  // Writing FILES.CRC/x makes FILES.CRC a directory.
  WriteFile("FILES.CRC/x", "");
  VelmsumRun run = Velmsum("");
  EXPECT_EQ(5, run.code);
  EXPECT_EQ(0u, run.err.find("ERROR #5:  File access denied")) << run.err;
}

TEST_F(VelmsumTest, LogFileIsOpenedButNotWritten) {
  WriteFile("FILES.CRC", "");
  // The trailing \x1A byte is gone after the run, while no line is added.
  WriteFile("velm.log", "earlier run\n\x1A");
  VelmsumRun run = Velmsum("", "VELMLOG=velm.log");
  EXPECT_EQ(0, run.code);
  EXPECT_EQ("earlier run\n", ReadFile("velm.log"));
  // A log that cannot be created is reported on stderr but changes neither the exit code nor
  // VELM.CRC.
  run = Velmsum("", "VELMLOG=no/such/dir/velm.log");
  EXPECT_EQ(0, run.code);
  EXPECT_EQ("** ERROR ** couldn't open/create the log file.\n", run.err);
  EXPECT_EQ(std::string(4, '\0'), ReadFile("VELM.CRC"));
}

TEST_F(VelmsumTest, WrittenFileLoadsInVelm) {
  WriteFile("a", "a");
  WriteFile("FILES.CRC", "a\n");
  std::ostringstream report, errors;
  // Called in-process with dir.path() as the output directory, instead of through the program.
  ASSERT_EQ(0, BuildChecksumFile("FILES.CRC", dir.path(), report, errors));
  ChecksumList list;
  ASSERT_EQ(ChecksumLoad::kLoaded, ParseChecksumFile(ReadFile("VELM.CRC"), list));
  EXPECT_TRUE(TestProgramCrc(list, "a"));
  EXPECT_FALSE(list.nodes[0].passed.empty());
  // New content gives a different CRC, so the same list no longer passes.
  WriteFile("a", "b");
  EXPECT_FALSE(TestProgramCrc(list, "a"));
}

}  // namespace
