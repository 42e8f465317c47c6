/*
 * End-to-end tests of HandleArchive through WalkSpec, with the real zip, unzip and arj programs
 * and ARJ as the target. They use the scratch folder, recording screen, fake labels and temporary
 * log of DriverTest. Convert walks a file spec at the top level, and Script writes small shell
 * scripts that stand in for packers, hooks or the virus scanner. Each test builds archives with
 * MakeZip, converts them, and then checks the folder listing, the members shown by Members, the
 * RunStats counters, the screen text and the long-form log.
 */
#include "velm/driver/handle_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/text/text.h"
#include "platform/dir_lock.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "velm/driver/driver_fixture.h"
#include "velm/driver/outcome_log.h"
#include "velm/driver/plan.h"
#include "velm/driver/walk.h"
#include "velm/programs/catalogue.h"
#include "velm/programs/hooks.h"
#include "velm/work/archive_names.h"

namespace {

uint64_t SizeOf(const std::string& path) {
  struct stat st;
  // Gives 0 when stat fails, so a missing file reads as an empty one.
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Archives converted from ZIP to ARJ with the real zip, unzip and arj.
class HandleArchiveTest : public DriverTest {
 protected:
  // Every zip in these tests is therefore converted to .arj unless a test picks another target.
  HandleArchiveTest() { UseRealArchivers("ARJ"); }

  void Convert(const std::string& spec) {
    // Every walk starts afresh at the top level, so one test can call it more than once and each
    // call is a run of its own.
    WalkSpec(run, TopLevel(run, spec), spec, HandleArchive);
  }
  // The absolute form, which is how the log and the fix list name archives.
  std::string Path(const std::string& name) const { return temp.path() + "/" + name; }
  /// An executable shell script in the scratch folder; its full path.
  std::string Script(const std::string& name, const std::string& body) {
    WriteFile(name, "#!/bin/sh\n" + body + "\n");
    // Made executable so that it can be run directly as a packer, hook or scanner program.
    chmod(name.c_str(), 0755);
    return Path(name);
  }
};

TEST_F(HandleArchiveTest, ConvertsAndReportsInTheLongForm) {
  MakeZip("a.zip", {{"x.txt", "hello"}, {"y.txt", "world"}});
  const uint64_t oldSize = SizeOf("a.zip");
  // With converted archives listed, the fix list gets one line per conversion, the old full path
  // and then the new name.
  run.configured.listConverted = true;
  const std::string fixList = Path("fix.list");
  ASSERT_EQ(0, run.fixList.OpenAppend(fixList));
  Convert("*.zip");

  EXPECT_EQ(ListDirectory(temp.path()), (std::vector<std::string>{"a.arj", "fix.list"}));
  EXPECT_EQ(Members("a.arj"), (std::vector<std::string>{"x.txt", "y.txt"}));
  EXPECT_EQ(run.stats.converted, 1u);
  EXPECT_EQ(run.stats.oldBytes, static_cast<int64_t>(oldSize));
  EXPECT_EQ(run.stats.newBytes, static_cast<int64_t>(SizeOf("a.arj")));
  // The fixture's 4096-byte cluster means a small archive of a few hundred bytes takes one cluster
  // and counts as 4k, old and new alike; that is why the savings line shows (0k).
  EXPECT_EQ(run.stats.oldKilobytes, 4);
  EXPECT_EQ(run.stats.newKilobytes, 4);
  // The work directories used for unpacking must all be gone once the archive is done.
  EXPECT_TRUE(run.workDirectories.empty());
  EXPECT_NE(screen.console.find("-- Converted\n"), std::string::npos) << screen.console;

  const std::string log = Log();
  EXPECT_NE(log.find("   " + Path("a.zip") + " ==> a.arj\n"), std::string::npos) << log;
  EXPECT_NE(log.find("      Old size: " + DecimalText(oldSize, 7) + "  (4k)\n"), std::string::npos);
  EXPECT_NE(log.find("      Savings:  " + DecimalText(oldSize - SizeOf("a.arj"), 7) + "  (0k)\n"),
            std::string::npos);

  EXPECT_EQ(ReadFile(fixList), Path("a.zip") + " a.arj\n");
}

TEST_F(HandleArchiveTest, TestModeNeverTakesAnotherFileForTheNewArchive) {
  MakeZip("a.zip", {{"x.txt", "hello"}});
  // a.arj is a symlink to a 100000-byte file and b.arj a plain 5000-byte file; in test mode
  // neither size may show up as a new archive's size.
  WriteFile("big", std::string(100000, 'b'));
  ASSERT_EQ(symlink("big", "a.arj"), 0);
  WriteFile("b.arj", std::string(5000, 'b'));
  MakeZip("b.zip", {{"y.txt", "world"}});
  run.configured.testOnly = true;
  Convert("*.*");  // no existing-target tests

  EXPECT_EQ(Log().find("New size:  100000"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("New size:    5000"), std::string::npos) << Log();
  // Test mode writes no new archive, so the reported new size and the byte total stay 0.
  EXPECT_NE(Log().find("      New size:       0  (0k)\n"), std::string::npos) << Log();
  EXPECT_EQ(run.stats.newBytes, 0);
}

TEST_F(HandleArchiveTest, NamesWithBlanksQuotesAndShellCharactersReachTheArchivers) {
  // Blanks, $, &, parentheses, a semicolon and backticks must reach the archiver commands as part
  // of one name, not be read by a shell.
  const std::string name = "my $HOME & (x); `y`.zip";
  MakeZip("plain.zip", {{"x.txt", "hello"}});
  ASSERT_EQ(RenamePath("plain.zip", name), 0);
  Convert("*.zip");
  EXPECT_EQ(ListDirectory(temp.path()), std::vector<std::string>{"my $HOME & (x); `y`.arj"});
  EXPECT_EQ(run.stats.corrupted, 0u);
}

TEST_F(HandleArchiveTest, FailedArchivesGetTheFailedNameAndTheirReport) {
  struct Case {
    const char* name;
    std::function<void()> makeArchive;
    const char* screenLine;
    const char* message;
  };
  const Case cases[] = {
      {"corrupt", [] { WriteFile("a.zip", "not an archive"); }, "-- Archive is corrupt.\n",
       " is corrupt."},
      {"subdirectories",
       [this] {
         MakeZip("a.zip", {{"sub/", ""}, {"sub/x.txt", "x"}, {"y.txt", "y"}});
       },
       "-- Archive contains subdirectories.\n", " contains subdirectories, unable to convert."},
      {"dot subdirectory",
       [this] {
         // A hidden directory counts as a subdirectory too.
         MakeZip("a.zip", {{".git/", ""}, {".git/x", "x"}});
       },
       "-- Archive contains subdirectories.\n", " contains subdirectories, unable to convert."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from nothing: files, console text and counters are all reset, while the log
    // keeps growing and is only searched.
    RunShell("rm -rf ./*");
    screen.console.clear();
    run.stats = RunStats();
    c.makeArchive();
    Convert("*.zip");
    // A failed archive is renamed to its failed name (a.z!p), is counted as both taken up and
    // corrupted, and leaves no work directory behind.
    EXPECT_EQ(ListDirectory(temp.path()), std::vector<std::string>{"a.z!p"});
    EXPECT_EQ(run.stats.corrupted, 1u);
    EXPECT_EQ(run.stats.takenUp, 1u);
    EXPECT_EQ(run.stats.converted, 0u);
    EXPECT_NE(screen.console.find(c.screenLine), std::string::npos) << screen.console;
    EXPECT_NE(Log().find(Path("a.zip") + c.message), std::string::npos);
    EXPECT_TRUE(run.workDirectories.empty());
  }
}

TEST_F(HandleArchiveTest, AllowedSubdirectoriesAreDroppedAfterPacking) {
  MakeZip("a.zip", {{"sub/", ""}, {"sub/x.txt", "x"}, {"y.txt", "y"}});
  run.configured.allowSubdirectories = true;
  // A packer that leaves the subdirectory out loses a member: the original stays.
  Convert("*.zip");
  // The default arj command packs only the top level, so the subdirectory's member would be lost;
  // the original is kept and counted as kept, not corrupted.
  EXPECT_EQ(ListDirectory(temp.path()), std::vector<std::string>{"a.zip"});
  EXPECT_EQ(run.stats.kept, 1u);
  EXPECT_EQ(run.stats.corrupted, 0u);

  RunShell("rm -rf ./*");
  MakeZip("a.zip", {{"sub/", ""}, {"sub/x.txt", "x"}, {"y.txt", "y"}});
  run.stats = RunStats();
  // With -r the arj command packs the subdirectory as well, so no member is lost and the
  // conversion goes through.
  run.state.target.commandTemplate = "a -y -i -r -a1 -x.* %1 >NUL";
  Convert("*.zip");
  EXPECT_EQ(ListDirectory(temp.path()), std::vector<std::string>{"a.arj"});
  EXPECT_EQ(run.stats.corrupted, 0u);
}

TEST_F(HandleArchiveTest, ALeftoverTemporaryArchiveIsDeletedBeforePacking) {
  UseRealArchivers("ZIP");
  // A stale temporary archive left over in the target's name; had it not been deleted, the zip
  // packer would have added to it.
  MakeZip("$VELMTMP.zip", {{"stale.txt", "from an interrupted run"}});
  MakeZip("a.zip", {{"x.txt", "x"}});
  Convert("a.zip");
  // The repacked archive holds only its own member, and the leftover is gone.
  EXPECT_EQ(Members("a.zip"), std::vector<std::string>{"x.txt"});
  EXPECT_EQ(ListDirectory(temp.path()), std::vector<std::string>{"a.zip"});
}

// The packer would add to a leftover it cannot replace: the archive fails as
// with a failing packer, and the leftover is named.
TEST_F(HandleArchiveTest, ALeftoverThatCannotBeDeletedFailsTheArchive) {
  // A directory under the temporary name cannot be deleted the way a file can, so the packer would
  // add to it.
  ASSERT_EQ(MakeDirectory("$VELMTMP.arj"), 0);
  WriteFile("$VELMTMP.arj/stale.txt", "from an interrupted run");
  MakeZip("a.zip", {{"x.txt", "x"}});
  Convert("*.zip");
  EXPECT_EQ(ListDirectory(temp.path()), (std::vector<std::string>{"$VELMTMP.arj", "a.zip"}));
  EXPECT_EQ(ReadFile("$VELMTMP.arj/stale.txt"), "from an interrupted run");
  EXPECT_EQ(run.stats.kept, 1u);
  EXPECT_NE(Log().find("Unable to delete " + Path("$VELMTMP.arj") + ", DOS error 5"),
            std::string::npos)
      << Log();
}

TEST_F(HandleArchiveTest, APackerThatWritesNothingLeavesTheOriginal) {
  // A packer that succeeds yet writes no archive.
  run.state.target.program = Script("nopack", "exit 0");
  MakeZip("a.zip", {{"x.txt", "x"}});
  Convert("*.zip");
  EXPECT_EQ(ListDirectory(temp.path()), (std::vector<std::string>{"a.zip", "nopack"}));
  EXPECT_EQ(run.stats.kept, 1u);
  EXPECT_NE(screen.console.find("-- Error creating new archive.\n"), std::string::npos)
      << screen.console;
  // The log names the archive that should have been made.
  EXPECT_NE(Log().find("Unable to create new archive, " + Path("a.arj")), std::string::npos);
}

// The original is sound: it keeps its name, and is not counted as corrupted.
TEST_F(HandleArchiveTest, AFailingPackerKeepsTheOriginalUnderItsName) {
  // The template passes just the temporary archive's path, so the script leaves partial output
  // there and then fails; the partial file must not survive.
  run.state.target.program = Script("badpack", "echo partial > \"$1\"; exit 3");
  run.state.target.commandTemplate = "%1";
  MakeZip("a.zip", {{"x.txt", "x"}});
  Convert("*.zip");
  EXPECT_EQ(ListDirectory(temp.path()), (std::vector<std::string>{"a.zip", "badpack"}));
  EXPECT_EQ(run.stats.kept, 1u);
  EXPECT_EQ(run.stats.corrupted, 0u);
}

TEST_F(HandleArchiveTest, AMissingUnpackerIsReportedOnceAndSkipsEveryArchive) {
  // An unpacker program that cannot be found: it is reported once, and every archive of that type
  // is skipped, not failed.
  run.configured.unpackers[0] = ArchiveType{"UNARC=ZIP", "ZIP", "NOSUCHUNPACK", "%1"};
  MakeZip("a.zip", {{"x.txt", "x"}});
  MakeZip("b.zip", {{"x.txt", "x"}});
  Convert("*.zip");
  EXPECT_EQ(Count(Shown(), "NOSUCHUNPACK not found"), 1u) << Shown();
  EXPECT_EQ(run.stats.skipped, 2u);
  EXPECT_EQ(run.stats.corrupted, 0u);
  EXPECT_EQ(run.stats.converted, 0u);
  EXPECT_EQ(ListDirectory(temp.path()), (std::vector<std::string>{"a.zip", "b.zip"}));
}

TEST_F(HandleArchiveTest, ATypeWithoutUnpackerIsPassedOverUntouched) {
  // LZH can be packed but has no unpacker, so LZH archives are passed over and left as they are.
  run.configured.packers.push_back(ArchiveType{"ARC=LZH", "LZH", "/usr/bin/lha", "a %1"});
  WriteFile("a.lzh", "x");
  WriteFile("b.lzh", "y");
  Convert("*.*");
  EXPECT_EQ(Count(Shown(), "Not configured for LZH type archives."), 1u) << Shown();
  EXPECT_EQ(run.stats.skipped, 2u);
  EXPECT_EQ(run.stats.converted, 0u);
  EXPECT_EQ(ListDirectory(temp.path()), (std::vector<std::string>{"a.lzh", "b.lzh"}));
}

TEST_F(HandleArchiveTest, PreHookResults) {
  MakeZip("a.zip", {{"x.txt", "x"}});
  // RunPreHook treats exit code 101 as a request to skip the archive.
  run.configured.preHook = HookProgram{"PRE=", Script("pre", "exit 101"), "%1"};
  Convert("*.zip");
  EXPECT_NE(screen.console.find("a.zip skipped\n"), std::string::npos) << screen.console;
  EXPECT_EQ(run.stats.skipped, 1u);
  EXPECT_EQ(run.stats.converted, 0u);
  EXPECT_NE(Log().find("   " + Path("a.zip") + " skipped due to external program directive"),
            std::string::npos);
  EXPECT_EQ(ListDirectory(temp.path()), (std::vector<std::string>{"a.zip", "pre"}));

  // Any other code is reported and the conversion goes on.
  run.configured.preHook = HookProgram{"PRE=", Script("pre", "exit 3"), "%1"};
  Convert("*.zip");
  EXPECT_NE(Shown().find("pre returned an error code of 3"), std::string::npos) << Shown();
  EXPECT_EQ(ListDirectory(temp.path()), (std::vector<std::string>{"a.arj", "pre"}));
}

TEST_F(HandleArchiveTest, PostHookGetsTheNewArchive) {
  MakeZip("a.zip", {{"x.txt", "x"}});
  // The script records its first argument and fails; the failure is logged against the original
  // archive's path.
  run.configured.postHook =
      HookProgram{"POST=", Script("post", "echo \"$1\" > post.txt; exit 2"), "%1"};
  Convert("*.zip");
  EXPECT_EQ(ReadFile("post.txt"), Path("a.arj") + "\n");
  EXPECT_NE(Log().find(Path("a.zip") + " returned an error code of 2"), std::string::npos);
}

// Labels that an unpacker changes: every read after the first sees another.
class ChangingLabels : public FakeVolumeLabels {
 public:
  // Hands back the label as it was, but after the first read stores "CHANGED", so the read made
  // after unpacking sees a different label.
  std::string Read(int drive) override {
    std::string label = FakeVolumeLabels::Read(drive);
    if (reads++ == 0) labels[drive] = "CHANGED";
    return label;
  }
  int reads = 0;
};

TEST_F(HandleArchiveTest, AChangedVolumeLabelIsPutBack) {
  ChangingLabels changing;
  changing.labels[0] = "MY DISK.1";
  run.labels = &changing;
  MakeZip("a.zip", {{"x.txt", "x"}});
  Convert("*.zip");
  EXPECT_NE(Log().find("Extraction of " + Path("a.zip") + " changed the volume label"),
            std::string::npos);
  // The label written back is expected without its blank and dot.
  EXPECT_EQ(changing.labels[0], "MYDISK1");
  EXPECT_EQ(changing.calls.back(), "Write 0 MYDISK1");
}

TEST_F(HandleArchiveTest, AnUnchangedLabelIsLeftAlone) {
  labels.labels[0] = "DISK";
  MakeZip("a.zip", {{"x.txt", "x"}});
  Convert("*.zip");
  // An unchanged label means one read before and one after the archive, and no write.
  EXPECT_EQ(labels.calls, (std::vector<std::string>{"Read 0", "Read 0"}));
}

TEST_F(HandleArchiveTest, NestedArchivesAreConvertedOneLevelDeeper) {
  MakeZip("inner.zip", {{"i.txt", "inner"}});
  MakeZip("outer.zip", {{"inner.zip", ReadFile("inner.zip")}, {"o.txt", "outer"}});
  EXPECT_EQ(0, DeletePath("inner.zip"));
  Convert("outer.zip");
  EXPECT_EQ(ListDirectory(temp.path()), std::vector<std::string>{"outer.arj"});
  // The inner zip was converted inside the outer archive before the outer one was repacked.
  EXPECT_EQ(Members("outer.arj"), (std::vector<std::string>{"inner.arj", "o.txt"}));
  EXPECT_EQ(run.stats.nested, 1u);
  EXPECT_EQ(run.stats.converted, 1u);
  // Converting the nested archive must not leave its own target in the run's state.
  EXPECT_EQ(run.state.target.extension, "ARJ");

  // NESTED=TEST: the inner archive is only tested.
  run.configured.nestedTest = true;
  MakeZip("inner.zip", {{"i.txt", "inner"}});
  MakeZip("outer.zip", {{"inner.zip", ReadFile("inner.zip")}, {"o.txt", "outer"}});
  EXPECT_EQ(0, DeletePath("inner.zip"));
  EXPECT_EQ(0, DeletePath("outer.arj"));
  Convert("outer.zip");
  // Under NESTED=TEST the inner archive is only tested, so it goes back into the outer one as a
  // zip.
  EXPECT_EQ(Members("outer.arj"), (std::vector<std::string>{"inner.zip", "o.txt"}));
  // The nested test setting must not spill over into the run's own test mode.
  EXPECT_FALSE(run.configured.testOnly);
}

TEST_F(HandleArchiveTest, ACorruptNestedArchiveFailsTheOuterOne) {
  MakeZip("outer.zip", {{"inner.zip", "not an archive"}, {"o.txt", "outer"}});
  Convert("outer.zip");
  EXPECT_EQ(ListDirectory(temp.path()), std::vector<std::string>{"outer.z!p"});
  // Only the outer archive is counted: the inner one's failure is its parent's to report.
  EXPECT_EQ(run.stats.corrupted, 1u);
  // The inner archive's own line says what became of it, as the outer one's does.
  EXPECT_EQ(screen.console.find("-- Converted"), std::string::npos) << screen.console;
  const size_t inner = screen.console.find("-- Archive is corrupt.\n");
  ASSERT_NE(inner, std::string::npos) << screen.console;
  EXPECT_NE(screen.console.find("-- Archive is corrupt.\n", inner + 1), std::string::npos)
      << screen.console;
}

TEST_F(HandleArchiveTest, ResolveTargetTypeEndsTheRunUnlessEachArchiveKeepsItsType) {
  PackTarget target;
  try {
    // With `endRun` an unusable target ends the run by throwing ProgramExit, which the test
    // catches.
    ResolveTargetType(run, "LZH", IfUnusable::endRun, &target);
    ADD_FAILURE() << "no exit";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, ExitCode::targetUnusable);
  }
  EXPECT_NE(Shown().find("Not configured to convert to LZH type archives."), std::string::npos);

  // With `passOver` the same failure only returns a status.
  EXPECT_EQ(ResolveTargetType(run, "LZH", IfUnusable::passOver, &target), ProgramStatus::notFound);

  run.configured.packers[1] = ArchiveType{"ARC=ARJ", "ARJ", "NOSUCHARJ", " a %1 "};
  try {
    ResolveTargetType(run, "ARJ", IfUnusable::endRun, &target);
    ADD_FAILURE() << "no exit";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, ExitCode::targetUnusable);
  }
  EXPECT_NE(Shown().find("Could not find arcing program: NOSUCHARJ"), std::string::npos);
  // The target is still filled in when the packer is missing, with the blanks around the template
  // trimmed.
  EXPECT_EQ(target.commandTemplate, "a %1");
}

TEST_F(HandleArchiveTest, OriginalTypeRepacksEachArchiveWithItsOwnPacker) {
  // Each archive is repacked into its own type: zips stay zips and the arj stays an arj, and all
  // three count as converted.
  run.configured.originalType = true;
  MakeZip("a.zip", {{"x.txt", "x"}});
  MakeZip("b.zip", {{"y.txt", "y"}});
  ASSERT_EQ(RunShell("mkdir s && echo z > s/z.txt && cd s && arj a -y ../c.arj z.txt >/dev/null"),
            0);
  RunShell("rm -rf s");
  Convert("*.*");
  EXPECT_EQ(ListDirectory(temp.path()), (std::vector<std::string>{"a.zip", "b.zip", "c.arj"}));
  EXPECT_EQ(Members("c.arj"), std::vector<std::string>{"z.txt"});
  EXPECT_EQ(Members("b.zip"), std::vector<std::string>{"y.txt"});
  EXPECT_EQ(run.stats.converted, 3u);
  EXPECT_EQ(run.stats.corrupted, 0u);
}

TEST_F(HandleArchiveTest, AnInfectedArchiveBlinksAndGoesToTheVirusDirectory) {
  MakeZip("a.zip", {{"x.txt", "x"}});
  ASSERT_EQ(MakeDirectory("bad"), 0);
  ASSERT_EQ(MakeDirectory("virus"), 0);
  run.configured.badDirectory = "bad";
  run.configured.virusDirectory = "virus";
  run.configured.virusScan = true;
  // The scanner gets the unpacked directory as its first argument and reports a virus (exit 1)
  // when x.txt is in it.
  run.programs[kScannerLine] = {ProgramStatus::found,
                                Script("scan", "test -f \"$1/x.txt\" && exit 1; exit 0")};
  Convert("*.zip");
  // The infected original goes to the virus directory, not the bad one, and is counted as
  // infected, not corrupted.
  EXPECT_EQ(ListDirectory("virus"), std::vector<std::string>{"a.zip"});
  EXPECT_EQ(run.stats.infected, 1u);
  EXPECT_EQ(run.stats.corrupted, 0u);
  EXPECT_NE(Log().find("SCAN.EXE detected a virus in " + Path("a.zip")), std::string::npos);
  int row = 1;
  while (row <= 25 && screen.RowText(row).find("-- Virus detected!") == std::string::npos) ++row;
  ASSERT_LE(row, 25);
  // The cell's attribute has its high bit set, the bit the test name calls blinking.
  EXPECT_NE(screen.At(42, row).attr & 0x80, 0);
}

TEST_F(HandleArchiveTest, FlaggedAttributesEndTheScreenLine) {
  WriteFile("stage/x.txt", "x");
  // A read-only member is the kind of attribute the conversion flags.
  chmod("stage/x.txt", 0444);
  ASSERT_EQ(RunShell("cd stage && zip -q ../a.zip x.txt"), 0);
  // Write permission is given back first so that the staging folder can be removed.
  RunShell("chmod -R u+w stage && rm -rf stage");
  Convert("*.zip");
  EXPECT_NE(screen.console.find("-- Files contain funny attributes.\n"), std::string::npos)
      << screen.console;
  EXPECT_EQ(ListDirectory(temp.path()), std::vector<std::string>{"a.z!p"});
  EXPECT_EQ(run.stats.corrupted, 1u);
}

// Another run converting in the same directory would pack into the same
// temporary name: its directory is left to it.
TEST_F(HandleArchiveTest, ADirectoryBusyWithAnotherRunIsSkipped) {
  MakeZip("a.zip", {{"x.txt", "x"}});
  DirectoryLock other;
  // A second lock on the same folder plays the other run; the walk's own lock is then refused as
  // busy.
  ASSERT_EQ(other.Acquire(temp.path()), DirectoryLock::Result::kAcquired);
  Convert("*.zip");
  EXPECT_EQ(run.stats.skipped, 1u);
  EXPECT_EQ(run.stats.converted, 0u);
  EXPECT_NE(Shown().find("another run is converting archives in"), std::string::npos) << Shown();
  other.Release();
  // The skipped archive is left exactly as it was.
  EXPECT_EQ(ListDirectory(temp.path()), std::vector<std::string>{"a.zip"});
}

TEST_F(HandleArchiveTest, EveryTopLevelArchiveGetsAnOutcomeRecord) {
  const std::string outcomes = Path("outcomes.json");
  ASSERT_EQ(0, run.outcomeLog.OpenAppend(outcomes));
  MakeZip("inner.zip", {{"i.txt", "inner"}});
  MakeZip("a.zip", {{"inner.zip", ReadFile("inner.zip")}});
  EXPECT_EQ(0, DeletePath("inner.zip"));
  WriteFile("b.zip", "not an archive");
  Convert("*.zip");
  const std::string records = ReadFile(outcomes);
  // One JSON line for each top-level archive: the nested inner.zip gets none of its own, and the
  // corrupt b.zip gets one all the same.
  EXPECT_EQ(Count(records, "\n"), 2u) << records;
  EXPECT_NE(records.find("\"outcome\":\"converted\""), std::string::npos) << records;
  EXPECT_NE(records.find("\"outcome\":\"corrupt\""), std::string::npos) << records;
}

}  // namespace
