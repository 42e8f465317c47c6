/*
 * Drives whole conversions through WalkSpec and HandleArchive on real zip archives in a temporary
 * directory, and checks what ends up on disk, on the screen, in the log and in the run's counters.
 * Each test builds its input with fixture helpers or shell commands, sets switches on
 * `run.configured` or `run.state`, then calls Convert once, or once per case.
 */
#include "velm/driver/pipeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "velm/driver/driver_fixture.h"
#include "velm/driver/handle_archive.h"
#include "velm/driver/walk.h"

namespace {

// Packs a date in the DOS layout: years since 1980 from bit 25, month from 21, day from 16, hour
// from 11, minute from 5 and halved seconds in the low bits. An odd second is lost, which is why
// the tests use even ones; 12 seconds is stored as 6.
uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
  return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
         (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
         (static_cast<uint32_t>(minute) << 5) | static_cast<uint32_t>(second / 2);
}

// On a read failure the stamp stays 0 after a recorded failure, so the caller's comparison fails
// too.
uint32_t StampOf(const std::string& path) {
  uint32_t stamp = 0;
  EXPECT_EQ(0, GetFileStamp(path, &stamp));
  return stamp;
}

class PipelineTest : public DriverTest {
 protected:
  // New archives are made with a real ARJ packer, so the converted zips appear here as .arj files.
  PipelineTest() { UseRealArchivers("ARJ"); }
  ~PipelineTest() override { SetClockForTests(LocalTime{}); }

  void Convert(const std::string& spec) {
    WalkSpec(run, TopLevel(run, spec), spec, HandleArchive);
  }
};

TEST_F(PipelineTest, ALeftoverWorkSubdirectoryIsFatal) {
  MakeZip("a.zip", {{"x.txt", "x"}});
  // Z.I_P is the work subdirectory a zip is unpacked into, as the nested-chain test shows, so
  // making it beforehand blocks the unpack; the run must exit with cannotWork and touch neither
  // entry.
  ASSERT_EQ(MakeDirectory("Z.I_P"), 0);
  try {
    Convert("*.zip");
    ADD_FAILURE() << "no exit";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, ExitCode::cannotWork);
  }
  EXPECT_NE(Log().find("Unable to create temporary subdirectory: Z.I_P"), std::string::npos);
  EXPECT_EQ(ListDirectory(temp.path()), (std::vector<std::string>{"Z.I_P", "a.zip"}));
}

TEST_F(PipelineTest, EscapeLetsTheArchiveFinishAndStartsNoOther) {
  MakeZip("a.zip", {{"x.txt", "x"}});
  MakeZip("b.zip", {{"y.txt", "y"}});
  // Escape is queued before the walk: the archive in progress still finishes, so a.zip becomes
  // a.arj, but b.zip is never started.
  screen.PushKey(kKeyEscape);
  Convert("*.zip");
  EXPECT_TRUE(run.state.escapePressed);
  EXPECT_EQ(ListDirectory(temp.path()), (std::vector<std::string>{"a.arj", "b.zip"}));
  EXPECT_NE(screen.RowText(1).find("\u2561 ESC pressed! \u255E"), std::string::npos);
  EXPECT_EQ(screen.At(3, 1).ch, U'\u2561');
  EXPECT_EQ(screen.At(4, 1).attr, 0x8F);
}

TEST_F(PipelineTest, AnyOtherKeyIsNoEscape) {
  MakeZip("a.zip", {{"x.txt", "x"}});
  MakeZip("b.zip", {{"y.txt", "y"}});
  screen.PushKey('q');
  Convert("*.zip");
  EXPECT_FALSE(run.state.escapePressed);
  EXPECT_EQ(ListDirectory(temp.path()), (std::vector<std::string>{"a.arj", "b.arj"}));
}

TEST_F(PipelineTest, TestModePacksNothing) {
  // With testOnly the archive is checked and its line ends in Passed; no .arj is written, a.zip
  // stays and newBytes stays 0.
  run.configured.testOnly = true;
  MakeZip("a.zip", {{"x.txt", "x"}});
  Convert("*.zip");
  EXPECT_EQ(ListDirectory(temp.path()), std::vector<std::string>{"a.zip"});
  EXPECT_NE(screen.console.find("==>  <TESTING>"), std::string::npos) << screen.console;
  EXPECT_NE(screen.console.find("-- Passed\n"), std::string::npos);
  EXPECT_EQ(run.stats.newBytes, 0);
}

TEST_F(PipelineTest, ProgressLineKeepsItsColumnsForLongNames) {
  const std::string name = "a-very-long-archive-name-indeed.zip";
  MakeZip(name, {{"x.txt", "x"}});
  Convert("*.zip");
  int row = 1;
  while (row <= 25 && screen.RowText(row).find("==>") == std::string::npos) ++row;
  ASSERT_LE(row, 25);
  const std::string line = screen.RowText(row);
  EXPECT_EQ(line.find("==>"), 21u) << line;
  EXPECT_EQ(line.find("-- Converted"), 41u) << line;
  EXPECT_NE(line.find('~'), std::string::npos) << line;
  // The long name is cut on the screen only; the log keeps it whole.
  EXPECT_NE(Log().find(name), std::string::npos);
}

TEST_F(PipelineTest, TimeStampsOfTheNewArchive) {
  // The clock is fixed so the current mode has a known stamp; member and original are distinct
  // dates, so each mode's result shows which source it took.
  SetClockForTests(LocalTime{2020, 2, 3, 4, 5, 6});
  struct Case {
    DateStampMode mode;
    uint32_t expected;
  };
  const uint32_t member = Packed(2010, 7, 8, 9, 10, 12);
  const uint32_t original = Packed(2015, 1, 1, 0, 0, 0);
  const Case cases[] = {
      {DateStampMode::current, Packed(2020, 2, 3, 4, 5, 6)},
      {DateStampMode::latest, member},
      {DateStampMode::original, original},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // Each case starts from an empty directory and rebuilds a.zip from one member stamped
    // `member`, with the zip itself stamped `original`.
    RunShell("rm -rf ./*");
    WriteFile("stage/x.txt", "x");
    ASSERT_EQ(SetFileStamp("stage/x.txt", member), 0);
    ASSERT_EQ(RunShell("cd stage && zip -q ../a.zip x.txt"), 0);
    RunShell("rm -rf stage");
    ASSERT_EQ(SetFileStamp("a.zip", original), 0);
    run.configured.dateStamp = c.mode;
    Convert("*.zip");
    EXPECT_EQ(StampOf("a.arj"), c.expected);
  }
}

// With /B the latest file may stand in a subdirectory; an archive without a
// single file has no latest date and keeps its own, never 1980.
TEST_F(PipelineTest, TheLatestFileIsSoughtAtAnyDepth) {
  const uint32_t member = Packed(2010, 7, 8, 9, 10, 12);
  const uint32_t original = Packed(2015, 1, 1, 0, 0, 0);
  run.configured.allowSubdirectories = true;
  run.configured.dateStamp = DateStampMode::latest;
  // Directories, empty ones too, as the bundled configuration packs them.
  run.state.target.commandTemplate = "a -y -i -r -a1 -x.* %1 >NUL";
  const struct {
    const char* made;  ///< made in stage/, zipped whole
    uint32_t expected;
  } cases[] = {
      {"mkdir -p in/deeper && echo x > in/deeper/x.txt", member},
      {"mkdir -p in/empty", original},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.made);
    RunShell("rm -rf ./*");
    ASSERT_EQ(RunShell(std::string("mkdir stage && cd stage && ") + c.made), 0);
    // Only the case with a file gets the member stamp; the empty-directory case gives the archive
    // no file date at all.
    if (c.expected == member) {
      ASSERT_EQ(SetFileStamp("stage/in/deeper/x.txt", member), 0);
    }
    ASSERT_EQ(RunShell("cd stage && zip -q -r ../a.zip in"), 0);
    RunShell("rm -rf stage");
    ASSERT_EQ(SetFileStamp("a.zip", original), 0);
    Convert("*.zip");
    EXPECT_EQ(StampOf("a.arj"), c.expected);
  }
}

TEST_F(PipelineTest, TheWorkDirectoryHoldsTheNestedChainAndIsLeftEmpty) {
  ASSERT_EQ(MakeDirectory("work"), 0);
  run.configured.workDirectory = temp.path() + "/work";
  // The mid hook is a shell script that appends its working directory to mid.txt each time it
  // runs, which records where each level of the nested chain was unpacked.
  WriteFile("mid", "#!/bin/sh\npwd >> " + temp.path() + "/mid.txt\n");
  chmod("mid", 0755);
  run.configured.midHook = HookProgram{"MID=", temp.path() + "/mid", ""};
  MakeZip("inner.zip", {{"i.txt", "inner"}});
  MakeZip("outer.zip", {{"inner.zip", ReadFile("inner.zip")}});
  EXPECT_EQ(0, DeletePath("inner.zip"));
  Convert("*.zip");
  EXPECT_TRUE(ListDirectory("work").empty());
  EXPECT_EQ(ListDirectory(temp.path()),
            (std::vector<std::string>{"mid", "mid.txt", "outer.arj", "work"}));
  // The inner archive runs its hook first, in work/Z.I_P/Z.I_P, a subdirectory of the outer one's
  // work/Z.I_P.
  EXPECT_EQ(ReadFile("mid.txt"),
            temp.path() + "/work/Z.I_P/Z.I_P\n" + temp.path() + "/work/Z.I_P\n");
  EXPECT_EQ(Members("outer.arj"), std::vector<std::string>{"inner.arj"});
}

// Links stored in an archive are deleted, never followed: nothing outside the
// work subdirectory changes, whatever the switches say.
TEST_F(PipelineTest, LinksInAnArchiveAreNeverFollowed) {
  WriteFile("outside/keep.txt", "keep");
  // Read-only, so the attribute check below shows whether /S stripping reached the target through
  // a link.
  chmod("outside/keep.txt", 0444);
  WriteFile("stage/x.txt", "x");
  ASSERT_EQ(symlink((temp.path() + "/outside").c_str(), "stage/dirlink"), 0);
  ASSERT_EQ(symlink((temp.path() + "/outside/keep.txt").c_str(), "stage/filelink"), 0);
  ASSERT_EQ(RunShell("cd stage && zip -q -y ../a.zip x.txt dirlink filelink"), 0);
  RunShell("rm -rf stage");
  for (bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "/S" : "/A");
    run.configured.stripAttributes = strip;
    run.configured.flagAttributes = !strip;
    Convert("*.zip");
    EXPECT_EQ(ListDirectory("outside"), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(ReadFile("outside/keep.txt"), "keep");
    uint8_t attributes = 0;
    ASSERT_EQ(GetAttributes("outside/keep.txt", &attributes), 0);
    EXPECT_NE(attributes & kAttrReadOnly, 0);
    EXPECT_FALSE(IsDirectory("Z.I_P"));
    // If a pass left the original under its failed name a.z!p, it is renamed back and a.arj
    // removed, so both passes start from the same input; mv's error is silenced when there is
    // nothing to move.
    RunShell("mv a.z!p a.zip 2>/dev/null; rm -f a.arj");
  }
}

}  // namespace
