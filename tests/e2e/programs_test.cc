// The user's programs around a conversion (PRE=, MID=, POST=, FIXER=) and the
// virus scanner run through the bundled ClamAV wrapper.

#include <sys/stat.h>

#include "velm_fixture.h"

namespace e2e {
namespace {

// Every hook that Hook makes appends to the same calls.txt, so a test can compare the whole
// sequence of calls, in the order they ran, with one Calls() string.
class ProgramsTest : public VelmTest {
 protected:
  /// An executable shell script that appends its name and arguments, one per
  /// line, to calls.txt and ends with `exitCode`.
  std::string Hook(const std::string& name, int exitCode = 0) {
    const std::string path = root_ + "/hooks/" + name;
    // The hook name is written into the script unquoted, so it has to be a plain word. The calls
    // path is passed through ShellQuote, and each "$a" is quoted, so an argument that contains a
    // blank is still written as a single line.
    WriteFile(path, "#!/bin/sh\n{ echo " + name + "; for a in \"$@\"; do echo \"$a\"; done; } >> " +
                        ShellQuote(CallsFile()) + "\nexit " + std::to_string(exitCode) + "\n");
    // Mode 0755 lets velm start the script directly, through its #! line.
    chmod(path.c_str(), 0755);
    return path;
  }
  // Hooks only ever append to this file, so every call made during a test stays in it.
  std::string CallsFile() const { return root_ + "/calls.txt"; }
  std::string Calls() const { return ReadFile(CallsFile()); }
};

// Traced from the expected calls: PRE gets %1 as the original path. MID gets %1 as that same path
// and %F as "a b.zip". POST gets %1 as the new "a b.arj" path and %N as the bare "a b".
TEST_F(ProgramsTest, HooksGetTheArchivePaths) {
  Pack(Arc("a b.zip"), SomeFiles());
  const std::string config = BundledConfig("PRE=" + Hook("pre") + " %1\nMID=" + Hook("mid") +
                                           " %1 %F\nPOST=" + Hook("post") + " %1 %N\n");

  VelmResult r = Velm({"/EARJ", arcDir_ + "/*.zip"}, config);

  EXPECT_EQ(0, r.exitCode) << r.screen;
  // Each argument arrives whole, blank and all.
  EXPECT_EQ("pre\n" + Arc("a b.zip") + "\nmid\n" + Arc("a b.zip") + "\na b.zip\npost\n" +
                Arc("a b.arj") + "\na b\n",
            Calls());
  // All three hooks exit 0, so the conversion must come out exactly as it would with no hooks.
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a b.arj")));
}

// "%COMSPEC% /C" hands the command to the shell; the archive's name, whatever
// it holds, stays one literal word there.
TEST_F(ProgramsTest, ShellCommandsTakeArchiveNamesLiterally) {
  // The name mixes a quote, $( ), backticks, ';' and '&'. If any of these reached the shell as
  // syntax, a file named pwned would be created, and a later check rules that out.
  const std::string name = "it's $(touch pwned) `touch pwned`;a&b.zip";
  Pack(Arc(name), SomeFiles());
  const std::string config =
      "UNARC=ZIP %COMSPEC% /C unzip -qq -o %1\nARC=ARJ arj a -y -i %1 >NUL\n"
      "MID=%COMSPEC% /C echo unpacked %F >>" + CallsFile() +
      "\nPOST=%COMSPEC% /C echo %N >>" + CallsFile() + "\n";
  // With COMSPEC removed from the environment, %COMSPEC% in the config cannot take its value from
  // an inherited variable.
  env_.erase("COMSPEC");

  VelmResult r = Velm({"/EARJ", Arc(name)}, config);

  EXPECT_EQ(0, r.exitCode) << r.screen;
  // Cuts the four characters of ".zip", leaving the name that %N should expand to.
  const std::string base = name.substr(0, name.size() - 4);
  // MID echoes "unpacked " followed by %F, and POST echoes %N. Each one landing in calls.txt as a
  // single line equal to the literal name shows the shell saw it as one word.
  EXPECT_EQ("unpacked " + name + "\n" + base + "\n", Calls());
  EXPECT_EQ(SomeFiles(), Unpack(Arc(base + ".arj")));
  EXPECT_FALSE(fs::exists(root_ + "/pwned"));
  EXPECT_FALSE(fs::exists(root_ + "/Z.I_P"));
}

// A PRE hook that exits 101 makes velm skip the archive and count it as Skipped. POST never runs,
// because calls.txt holds only pre's two lines. arcDir_ stays byte for byte as it was, and the run
// still exits 0.
TEST_F(ProgramsTest, PreHookEndingWith101SkipsTheArchive) {
  Pack(Arc("a.zip"), SomeFiles());
  const Files before = ReadTree(arcDir_);
  const std::string config = BundledConfig("PRE=" + Hook("pre", 101) + " %1\nPOST=" +
                                           Hook("post") + " %1\n");

  VelmResult r = Velm({"/EARJ", Arc("a.zip")}, config);

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("a.zip skipped")) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Skipped:   ", 1))) << r.screen;
  EXPECT_EQ("pre\n" + Arc("a.zip") + "\n", Calls());
  EXPECT_EQ(before, ReadTree(arcDir_));
}

// PRE exits 3 and MID exits 4, and POST names a program that does not exist. Each of the three is
// reported, yet the run exits 0.
TEST_F(ProgramsTest, FailingHooksAreReportedAndTheConversionGoesOn) {
  Pack(Arc("a.zip"), SomeFiles());
  const std::string config = BundledConfig("PRE=" + Hook("pre", 3) + " %1\nMID=" + Hook("mid", 4) +
                                           " %1\nPOST=" + root_ + "/hooks/absent %1\n");

  VelmResult r = Velm({"/EARJ", Arc("a.zip")}, config);

  EXPECT_EQ(0, r.exitCode) << r.screen;
  // The PRE failure appears on screen under the hook's name. The MID failure appears in the log
  // under the archive's name.
  EXPECT_NE(std::string::npos, r.screen.find("pre returned an error code of 3")) << r.screen;
  EXPECT_NE(std::string::npos, r.log.find("a.zip returned an error code of 4")) << r.log;
  EXPECT_NE(std::string::npos, r.screen.find("User-defined hook program not found")) << r.screen;
  // Even with every hook failing, a.arj holds the original files.
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.arj")));
}

TEST_F(ProgramsTest, ListAndFixerSeeTheConvertedArchives) {
  Pack(Arc("a.zip"), SomeFiles());
  Pack(Arc("b.lzh"), SomeFiles());
  const std::string fixer = root_ + "/hooks/fixer";
  // The fixer copies FILES.FIX by a relative name, so the copy only works when the fixer runs in
  // the folder where the list is, root_ here.
  WriteFile(fixer, "#!/bin/sh\ncp FILES.FIX " + ShellQuote(root_ + "/fixer-saw.txt") + "\n");
  chmod(fixer.c_str(), 0755);

  VelmResult listed = Velm({"/EARJ", "/F", Arc("a.zip")}, BundledConfig("FIXER=" + fixer + "\n"));

  EXPECT_EQ(0, listed.exitCode) << listed.screen;
  // With /F the list holds one line per archive, the original path followed by the new name, and
  // no FIXER is run.
  EXPECT_EQ(Arc("a.zip") + " a.arj\n", ReadFile(root_ + "/FILES.FIX"));
  EXPECT_FALSE(fs::exists(root_ + "/fixer-saw.txt"));

  // /C is the switch that makes velm run FIXER, and on screen it says it is fixing the description
  // files.
  VelmResult fixed = Velm({"/EARJ", "/C", Arc("b.lzh")}, BundledConfig("FIXER=" + fixer + "\n"));

  EXPECT_EQ(0, fixed.exitCode) << fixed.screen;
  EXPECT_NE(std::string::npos, fixed.screen.find("Fixing the description file(s)")) << fixed.screen;
  // The list the fixer saw holds only the line for this run's archive.
  EXPECT_EQ(Arc("b.lzh") + " b.arj\n", ReadFile(root_ + "/fixer-saw.txt"));
}

// Three archives go through /V: a clean one, one holding the EICAR test file, and one cut in half.
// The clean one is converted, the infected one is moved unchanged to VIRUSDIR, and the cut one is
// moved to BADDIR.
TEST_F(ProgramsTest, VirusIsDetectedAndTheArchiveMovedAside) {
  fs::create_directories(root_ + "/bad");
  fs::create_directories(root_ + "/virus");
  Pack(Arc("clean.zip"), SomeFiles());
  Pack(Arc("sick.zip"), {{"readme.txt", "hello\n"}, {"eicar.com", Eicar()}});
  // The bytes are read before the run so the test can show the infected archive was moved as it
  // was.
  const std::string sickBytes = ReadFile(Arc("sick.zip"));
  Pack(Arc("broken.zip"), SomeFiles());
  const std::string whole = ReadFile(Arc("broken.zip"));
  // Keeping only the first half of the ZIP makes it corrupt, so it is counted under Corrupted.
  WriteFile(Arc("broken.zip"), whole.substr(0, whole.size() / 2));
  // SCANV points at the examples folder, where the bundled ClamAV wrapper is.
  env_["SCANV"] = SourcePath("examples");
  const std::string config =
      BundledConfig("BADDIR=" + root_ + "/bad\nVIRUSDIR=" + root_ + "/virus\n");

  VelmResult r = Velm({"/V", "/EARJ", arcDir_ + "/*.zip"}, config);

  // A virus wins over a corrupt archive in the exit code.
  EXPECT_EQ(1, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("-- Virus detected!")) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Converted: ", 1))) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Corrupted: ", 1))) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Infected:  ", 1))) << r.screen;
  EXPECT_NE(std::string::npos, r.log.find("SCAN.EXE detected a virus in " + Arc("sick.zip")))
      << r.log;
  // Only clean.arj is left. The clean ZIP was replaced, and the other two were moved out.
  EXPECT_EQ(std::vector<std::string>{"clean.arj"}, ListDirectory(arcDir_));
  EXPECT_EQ(SomeFiles(), Unpack(Arc("clean.arj")));
  EXPECT_EQ(std::vector<std::string>{"sick.zip"}, ListDirectory(root_ + "/virus"));
  EXPECT_EQ(sickBytes, ReadFile(root_ + "/virus/sick.zip"));
  EXPECT_EQ(std::vector<std::string>{"broken.zip"}, ListDirectory(root_ + "/bad"));
}

// When SCANV points at a folder without the scanner, velm says so, turns scanning off and still
// converts the archive, exiting 0.
TEST_F(ProgramsTest, MissingScannerTurnsScanningOff) {
  Pack(Arc("a.zip"), SomeFiles());
  env_["SCANV"] = root_ + "/empty";

  VelmResult r = Velm({"/V", "/EARJ", Arc("a.zip")});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("Could not find SCAN.EXE - virus scanning skipped"))
      << r.screen;
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.arj")));
}

// VELM_CLAMDB names a database that does not exist, so the wrapper fails. Under both /T- and /T
// the run exits 2, nothing is counted as tested good, and arcDir_ is left unchanged.
TEST_F(ProgramsTest, FailingScannerPassesNothing) {
  env_["SCANV"] = SourcePath("examples");
  env_["VELM_CLAMDB"] = root_ + "/no-such-database.ndb";
  for (const char* test : {"/T-", "/T"}) {
    SCOPED_TRACE(test);
    // The archive is packed again and the tree read again on each pass, so the before-and-after
    // comparison belongs to that one flag.
    Pack(Arc("a.zip"), SomeFiles());
    const Files before = ReadTree(arcDir_);

    VelmResult r = Velm({"/V", test, "/EARJ", Arc("a.zip")});

    EXPECT_EQ(2, r.exitCode) << r.screen;
    EXPECT_NE(std::string::npos, r.screen.find("SCAN.EXE encountered an execution error."))
        << r.screen;
    EXPECT_EQ(std::string::npos, r.screen.find("Tested good:    1")) << r.screen;
    EXPECT_EQ(before, ReadTree(arcDir_));
  }
}

// A first run without VELM.CRC: the message, then once how to make one.
TEST_F(ProgramsTest, MissingChecksumFileSaysHowToMakeOne) {
  // No VELM.CRC is set up. The run still converts the archive and exits 0.
  Pack(Arc("a.zip"), SomeFiles());

  VelmResult r = Velm({"/EARJ", Arc("a.zip")});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  const std::string told = "Unable to locate VELM.CRC - CRC validation disabled.\nMake VELM.CRC: ";
  EXPECT_NE(std::string::npos, r.screen.find(told)) << r.screen;
  // find and rfind agree only if the "Make VELM.CRC" hint is on screen once.
  EXPECT_EQ(r.screen.find("Make VELM.CRC"), r.screen.rfind("Make VELM.CRC")) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("; or /Y- turns the check off.")) << r.screen;
}

// A CRC test passed by one file says nothing of another file of that name:
// the packer 7zz passes first, then an unpacker named 7zz in another folder
// is tested itself, and fails.
TEST_F(ProgramsTest, AProgramOfAPassedProgramsNameIsTestedItself) {
  // velmsum runs in cfgDir_ over a FILES.CRC that lists 7zz, so it records a checksum for 7zz.
  Pack(Arc("a.zip"), SomeFiles());
  const std::string bytes = ReadFile(Arc("a.zip"));
  WriteFile(cfgDir_ + "/FILES.CRC", "7zz\n");
  std::string output;
  ASSERT_EQ(0, RunShell("cd " + ShellQuote(cfgDir_) + " && " + BuiltProgram("velmsum"), &output))
      << output;
  // This 7zz is a script that passes its arguments on to /usr/bin/7zz. It acts like the real one,
  // but its own bytes are not the ones that were checked.
  const std::string other = root_ + "/other/7zz";
  WriteFile(other, "#!/bin/sh\nexec /usr/bin/7zz \"$@\"\n");
  chmod(other.c_str(), 0755);

  VelmResult r = Velm({Arc("a.zip")}, "UNARC=ZIP " + other + " x -y -bso0 -bsp0 %1\n" +
                                          "ARC=7Z 7zz a -t7z -bso0 -bsp0 %1\nDEFAULT=7Z\n");

  // The unpacker fails its CRC test, and the message names its full path once. The run exits 2,
  // a.zip is left byte for byte, and no a.7z is made.
  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(other + " failed its CRC test")) << r.screen;
  EXPECT_EQ(r.screen.find("failed its CRC test"), r.screen.rfind("failed its CRC test"))
      << r.screen;
  EXPECT_EQ(bytes, ReadFile(Arc("a.zip")));
  EXPECT_FALSE(fs::exists(Arc("a.7z")));
}

// ClamAV before freshclam: said once, with what to do, and the archives are
// counted as not scanned, not as corrupt.
TEST_F(ProgramsTest, ScannerWithoutSignaturesIsReportedOnce) {
  // An empty signature folder makes the wrapper fail on every archive.
  env_["SCANV"] = SourcePath("examples");
  env_["VELM_CLAMDB"] = root_ + "/clamav";
  fs::create_directories(root_ + "/clamav");
  for (const char* name : {"a.zip", "b.zip", "c.zip"}) Pack(Arc(name), SomeFiles());
  const Files before = ReadTree(arcDir_);

  VelmResult r = Velm({"/V", "/EARJ", Arc("*.zip")});

  EXPECT_EQ(2, r.exitCode) << r.screen;
  // Each message has to appear exactly once, even though three archives were scanned.
  for (const char* once : {"SCAN.EXE encountered an execution error.", "put the scanner right",
                           "scan: no virus signatures in " /* the wrapper's own word */}) {
    // Searching again from first + 1 must find nothing, which proves there is no second copy.
    const size_t first = r.screen.find(once);
    EXPECT_NE(std::string::npos, first) << once << "\n" << r.screen;
    EXPECT_EQ(std::string::npos, r.screen.find(once, first + 1)) << once << "\n" << r.screen;
  }
  // All three archives are counted under Not scanned, and no Corrupted line appears at all.
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Not scanned:", 3, 6))) << r.screen;
  EXPECT_EQ(std::string::npos, r.screen.find("Corrupted:")) << r.screen;
  EXPECT_EQ(before, ReadTree(arcDir_));
}

}  // namespace
}  // namespace e2e
