/*
 * Tests how FindProgram searches for programs and plain files and when it CRC-tests them, in a
 * temporary directory with PATH set to its path subdirectory and VELM naming env1 and env2. Each
 * test places executables or plain files, then checks the status, the path returned and the log:
 * search order, case matching, the EXE/COM fallback, names with a directory part, directories
 * other users can write, the %COMSPEC% placeholder and empty variables.
 */
#include "velm/programs/lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "common/text/text.h"
#include "platform/environment.h"
#include "test_util.h"
#include "velm/programs/test_run.h"

namespace {

void WriteProgram(const std::string& path) {
  // PATH is the test's own, so no shell command is used here.
  WriteFile(path, "#!/bin/sh\nexit 0\n");
  // ASSERT_EQ can stand here because the function returns void.
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

class LookupTest : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  TestRun t;
  ScopedEnvironment path{"PATH", dir.path() + "/path"};
  // VELM holds two directories separated by ';'.
  ScopedEnvironment velm{"VELM", dir.path() + "/env1;" + dir.path() + "/env2"};

  // The five-argument form is used, so crcTest also picks the kind: true looks for a program,
  // false for a plain file.
  ProgramStatus Find(const std::string& name, std::string* result,
                     const std::string& envVar = "VELM", bool crcTest = true) {
    return FindProgram(t.run, name, envVar, crcTest, *result);
  }
};

TEST_F(LookupTest, PlacesInOrder) {
  // The program's own directory is the test program's directory.
  const std::string own = OwnDirectory();
  ASSERT_FALSE(own.empty());
  const std::string name = "velm-probe-" + std::to_string(getpid());
  // What the user set in the variable comes before the current directory.
  const std::string places[] = {dir.path() + "/env2/" + name, dir.path() + "/" + name,
                                own + "/" + name, dir.path() + "/path/" + name};
  for (const std::string& place : places) WriteProgram(place);
  // Each round expects the first place still holding the file, then removes it, so the rounds
  // prove the order: env2, the temporary directory, the program's own directory, then PATH.
  for (const std::string& expected : places) {
    std::string found;
    EXPECT_EQ(Find(name, &found), ProgramStatus::found);
    EXPECT_EQ(found, expected);
    std::remove(expected.c_str());
  }
  std::string found = "stale";
  // With every copy gone the status is notFound and the stale result is cleared.
  EXPECT_EQ(Find(name, &found), ProgramStatus::notFound);
  EXPECT_EQ(found, "");
}

TEST_F(LookupTest, ExactThenCaseBlindKeepingTheFoundCase) {
  WriteProgram("path/Unzip");
  WriteProgram("path/unzip");
  WriteProgram("env1/Tool");
  std::string found;
  // An exact-case name wins: unzip is found though Unzip sits beside it; without an exact match
  // the case-blind hit keeps its on-disk case.
  EXPECT_EQ(Find("unzip", &found), ProgramStatus::found);
  EXPECT_EQ(found, dir.path() + "/path/unzip");
  EXPECT_EQ(Find("UNZIP", &found), ProgramStatus::found);
  EXPECT_EQ(FileNamePart(found), "Unzip");
  EXPECT_EQ(Find("tool", &found), ProgramStatus::found);
  EXPECT_EQ(found, dir.path() + "/env1/Tool");
}

TEST_F(LookupTest, ExeAndComFallBackToTheBareName) {
  WriteProgram("path/scan");
  WriteProgram("path/arj");
  std::string found;
  // No SCAN.EXE exists, so the search retries with the bare name; .bat is neither EXE nor COM, so
  // arj.bat stays notFound.
  EXPECT_EQ(FindProgram(t.run, "SCAN.EXE", "SCANV", true, found), ProgramStatus::found);
  EXPECT_EQ(found, dir.path() + "/path/scan");
  EXPECT_EQ(Find("arj.com", &found), ProgramStatus::found);
  EXPECT_EQ(found, dir.path() + "/path/arj");
  EXPECT_EQ(Find("arj.bat", &found), ProgramStatus::notFound);
  // The name as written is searched everywhere before the bare name.
  WriteProgram("path/SCAN.EXE");
  WriteProgram("scan");
  // The bare scan sits in a place searched before PATH, yet SCAN.EXE in PATH wins because the
  // written name is searched in every place first.
  EXPECT_EQ(FindProgram(t.run, "SCAN.EXE", "SCANV", true, found), ProgramStatus::found);
  EXPECT_EQ(found, dir.path() + "/path/SCAN.EXE");
}

TEST_F(LookupTest, ProgramsMustBeExecutableFilesConfigurationFilesNeedNot) {
  WriteFile("path/data", "x");
  std::filesystem::create_directories("path/dirprog");
  std::filesystem::create_directories("env1/VELM.CFG");
  WriteFile("env2/velm.cfg", "DEFAULT=ZIP\n");
  WriteFile("path/plain.sh", "exit 0\n");
  std::string found;
  EXPECT_EQ(Find("data", &found), ProgramStatus::notFound);
  EXPECT_EQ(Find("dirprog", &found), ProgramStatus::notFound);
  EXPECT_EQ(FindProgram(t.run, "data", "VELM", false, found, LookupKind::file),
            ProgramStatus::found);
  // The 5-argument form without the CRC test looks for a plain file.
  EXPECT_EQ(Find("VELM.CFG", &found, "VELM", false), ProgramStatus::found);
  // env1/VELM.CFG is a directory and is passed over; the case-blind match in env2 is found.
  EXPECT_EQ(found, dir.path() + "/env2/velm.cfg");
  // A script the interpreter runs counts as a program.
  EXPECT_EQ(Find("plain.sh", &found), ProgramStatus::found);
}

TEST_F(LookupTest, NameWithDirectoryPart) {
  WriteProgram("sub/prog");
  WriteProgram("path/other");
  t.run.checksums.nodes.push_back({"PROG", 0x12345678, {}});
  std::string name = "sub/prog";
  // Returned as written; the name may be its own result.
  EXPECT_EQ(FindProgram(t.run, name, "VELM", false, name), ProgramStatus::found);
  EXPECT_EQ(name, "sub/prog");
  // Named by its path, a program is CRC-tested all the same.
  EXPECT_EQ(FindProgram(t.run, name, "VELM", true, name), ProgramStatus::crcFailed);
  EXPECT_EQ(name, "");
  EXPECT_NE(t.Log().find("sub/prog failed its CRC test"), std::string::npos) << t.Log();
  std::string found;
  // The direct path does not exist, so only its name part is searched, and found in PATH.
  EXPECT_EQ(Find("/no/such/dir/other", &found), ProgramStatus::found);
  EXPECT_EQ(found, dir.path() + "/path/other");
  // A table that lists other programs names the one it cannot check.
  EXPECT_NE(t.Log().find("Not in VELM.CRC, so not checked: " + found), std::string::npos);
}

TEST_F(LookupTest, UnpackedFilesInTheCurrentDirectoryAreNeverFound) {
  // An archive may hold a program named like an archiver or a hook.
  WriteProgram("Z.I_P/unzip");
  WriteProgram("Z.I_P/sub/prog");
  WriteProgram("path/unzip");
  WriteProgram("sub/prog");
  // Relative names are taken from the start directory while the current directory is Z.I_P, so
  // neither copy inside it is found.
  t.run.state.startDirectory = dir.path();
  ASSERT_EQ(chdir("Z.I_P"), 0);
  std::string found;
  EXPECT_EQ(Find("unzip", &found), ProgramStatus::found);
  EXPECT_EQ(found, dir.path() + "/path/unzip");
  EXPECT_EQ(Find("sub/prog", &found), ProgramStatus::found);
  EXPECT_EQ(found, dir.path() + "/sub/prog");
  // Even a PATH of "." does not reach Z.I_P: nothing named unzip lies in the start directory.
  ScopedEnvironment relative("PATH", ".");
  EXPECT_EQ(Find("unzip", &found), ProgramStatus::notFound);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
}

// A hit that other users could have changed is named and passed over; the
// search goes on to the next place.
TEST_F(LookupTest, AHitOthersCanWriteIsPassedOver) {
  WriteProgram("open/unzip");
  WriteProgram("path/unzip");
  WriteFile("open/VELM.CFG", "");
  // Other users can now write open, so both hits there are named and skipped; unzip is found in
  // PATH, VELM.CFG nowhere.
  ASSERT_EQ(chmod("open", 0777), 0);
  ScopedEnvironment openPlace("VELM", dir.path() + "/open");
  std::string found;
  EXPECT_EQ(Find("unzip", &found), ProgramStatus::found);
  EXPECT_EQ(found, dir.path() + "/path/unzip");
  EXPECT_EQ(Find("VELM.CFG", &found, "VELM", false), ProgramStatus::notFound);
  const std::string log = t.Log();
  for (const char* name : {"/open/unzip", "/open/VELM.CFG"}) {
    EXPECT_NE(log.find(dir.path() + name + " not used: it stands in " + dir.path() +
                       "/open, which other users can write"),
              std::string::npos)
        << log;
  }
  ASSERT_EQ(chmod("open", 0755), 0);
}

TEST_F(LookupTest, CrcFailure) {
  WriteProgram("path/arj");
  t.run.checksums.nodes.push_back({"ARJ", 0x12345678, {}});
  std::string found;
  // With verifyCrc off, or crcTest false, the mismatching checksum is not consulted and nothing is
  // logged.
  t.run.configured.verifyCrc = false;
  EXPECT_EQ(Find("arj", &found), ProgramStatus::found);
  t.run.configured.verifyCrc = true;
  EXPECT_EQ(Find("arj", &found, "VELM", false), ProgramStatus::found);
  EXPECT_EQ(t.Log(), "");

  std::string entry = "arj";
  EXPECT_EQ(FindProgram(t.run, entry, "ARCHIVES", true, entry), ProgramStatus::crcFailed);
  EXPECT_EQ(entry, "");
  const std::string log = t.Log();
  EXPECT_NE(log.find("  * DANGER *   " + dir.path() + "/path/arj failed its CRC test"),
            std::string::npos)
      << log;
  EXPECT_NE(t.screen.RowText(8).find("failed its CRC test"), std::string::npos);
}

TEST_F(LookupTest, InterpreterPlaceholder) {
  std::string found;
  {
    ScopedEnvironment comspec("COMSPEC", std::nullopt);
    // The placeholder matches case-blind; with COMSPEC unset it becomes /bin/sh.
    EXPECT_EQ(Find("%comspec%", &found), ProgramStatus::found);
    EXPECT_EQ(found, "/bin/sh");
  }
  WriteProgram("my shell");
  // Never searched for and never CRC-tested.
  t.run.checksums.nodes.push_back({"MY SHELL", 1, {}});
  {
    // A set COMSPEC is used as it stands, with no search and no CRC test, so the MY SHELL entry is
    // ignored.
    ScopedEnvironment comspec("COMSPEC", dir.path() + "/my shell");
    EXPECT_EQ(Find("%ComSpec%", &found), ProgramStatus::found);
    EXPECT_EQ(found, dir.path() + "/my shell");
  }
  ScopedEnvironment comspec("COMSPEC", "/no/such/shell");
  // An unusable COMSPEC gives notFound, yet its path stays in the result.
  EXPECT_EQ(Find("%COMSPEC%", &found), ProgramStatus::notFound);
  EXPECT_EQ(found, "/no/such/shell");
  EXPECT_EQ(t.Log(), "");
}

TEST_F(LookupTest, UnsetOrEmptyVariablesAreSkipped) {
  WriteProgram("path/zip");
  ScopedEnvironment archives("ARCHIVES", "");
  ScopedEnvironment unset("VELMTEST_NONE", std::nullopt);
  std::string found;
  // An empty or unset variable adds no directory, and the search goes on to PATH.
  EXPECT_EQ(Find("zip", &found, "ARCHIVES"), ProgramStatus::found);
  EXPECT_EQ(Find("zip", &found, "VELMTEST_NONE"), ProgramStatus::found);
  EXPECT_EQ(found, dir.path() + "/path/zip");
}

}  // namespace
