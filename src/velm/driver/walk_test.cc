/*
 * Checks the file walk: NextSpec reading arguments and "@" list files, the checks and levels that
 * TopLevel and CheckSpecType give a spec, which files become candidates and in what order, the age
 * limit, and the tree walk as directories vanish or refuse listing. Each test writes files under
 * the fixture's temporary directory and walks a spec. It then compares the paths the fixture's
 * handler recorded, the counters in run.stats, and the text shown or logged.
 */
#include "velm/driver/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/text/text.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "velm/driver/driver_fixture.h"

namespace {

// Packs a DOS date and time: years since 1980 from bit 25, the month from bit 21, the day from bit
// 16, and hour 12 from bit 11, with minutes and seconds zero. DosDate(2024, 6, 1) is (44 << 25) |
// (6 << 21) | (1 << 16) | (12 << 11).
uint32_t DosDate(int year, int month, int day) {
  return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
         (static_cast<uint32_t>(day) << 16) | (12u << 11);
}

class WalkTest : public DriverTest {
 protected:
  WalkTest() {
    UseRealArchivers("ARJ");
    // Records each archive handed on as a path relative to the temporary directory, so
    // expectations need not know where it lies; it returns a default-constructed outcome.
    handler = [this](::Run&, const WalkLevel&, const FoundArchive& found) {
      std::string path = JoinPath(found.dir, found.entry.name);
      const std::string prefix = temp.path() + "/";
      if (path.rfind(prefix, 0) == 0) path = path.substr(prefix.size());
      handled.push_back(path);
      return ArchiveOutcome{};
    };
  }
  // A clock that a test fixed is replaced by a default LocalTime when the test ends, so the next
  // test does not inherit it.
  ~WalkTest() override { SetClockForTests(LocalTime{}); }

  void Walk(const std::string& spec) {
    WalkSpec(run, TopLevel(run, spec), spec, handler);
  }

  ArchiveHandler handler;
  std::vector<std::string> handled;
};

TEST_F(WalkTest, NextSpecReadsListFilesAndArguments) {
  // The CR before the LF is dropped, the empty line gives no spec, the leading spaces are trimmed
  // and the doubled slash becomes one, as the expected list shows.
  WriteFile("list.txt", "a.zip\r\n\n  sub//d.arj");
  ASSERT_EQ(0, mkdir("folder", 0755));
  // A missing list file and a directory given as a list file are each reported and passed over.
  // Plain arguments are trimmed and have doubled slashes collapsed, like list lines.
  run.specs.arguments = {"@list.txt", "@missing.txt", "@folder", "  b.zip  ", "dir//c.zip"};
  std::vector<std::string> specs;
  std::string spec;
  while (NextSpec(run, &spec)) specs.push_back(spec);
  EXPECT_EQ(specs, (std::vector<std::string>{"a.zip", "sub/d.arj", "b.zip", "dir/c.zip"}));
  EXPECT_NE(Shown().find("Unable to open list file missing.txt"), std::string::npos);
  EXPECT_NE(Shown().find("Unable to open list file folder"), std::string::npos);
  // Once the last list has been read, its file is closed and the pointer cleared.
  EXPECT_EQ(run.specs.listFile, nullptr);
}

TEST_F(WalkTest, NextSpecTakesLongListLinesWhole) {
  // A 604-character line comes back as one spec, not split into pieces.
  const std::string longName(600, 'n');
  WriteFile("list.txt", longName + ".zip\n");
  run.specs.arguments = {"@list.txt"};
  std::string spec;
  ASSERT_TRUE(NextSpec(run, &spec));
  EXPECT_EQ(spec, longName + ".zip");
  EXPECT_FALSE(NextSpec(run, &spec));
}

TEST_F(WalkTest, TopLevelAndCheckSpecType) {
  struct Case {
    const char* spec;
    bool accepted;
    bool sameType;
  };
  const Case cases[] = {
      {"*.*", true, false},   {"/dl/*.zip", true, false}, {"x.EXE", true, false},
      {"*.com", true, false}, {"*.arj", true, true},      {"*.lzh", false, false},
  };
  // With preventOverwrite set, the check is in effect exactly for the specs whose type is not the
  // target type; here only "*.arj" matches the target type.
  run.configured.preventOverwrite = true;
  for (const Case& c : cases) {
    const WalkLevel level = TopLevel(run, c.spec);
    EXPECT_EQ(CheckSpecType(run, c.spec), c.accepted) << c.spec;
    EXPECT_EQ(level.sameType, c.sameType) << c.spec;
    EXPECT_EQ(level.preventInEffect, !c.sameType) << c.spec;
  }
  // "*.lzh" is refused because no LZH packer is configured, and the refusal shows this message.
  EXPECT_NE(Shown().find("Not configured for LZH type archives."), std::string::npos);
}

TEST_F(WalkTest, PreventOverwriteSkipsAnArchiveWhoseTargetExists) {
  WriteFile("a.zip", "");
  WriteFile("a.arj", "");
  WriteFile("b.zip", "");
  run.configured.preventOverwrite = true;
  // a.zip would become a.arj, which exists, so a.zip is skipped and logged; b.zip has no existing
  // target.
  Walk("*.zip");
  EXPECT_EQ(handled, std::vector<std::string>{"b.zip"});
  EXPECT_EQ(run.stats.skipped, 1u);
  EXPECT_NE(Log().find("   a.arj already exists, a.zip not converted."), std::string::npos);

  // "*.*" makes no existing-target test, and passes the target type over.
  handled.clear();
  // The stats are not reset, so skipped stays at 1: the second walk adds no skip, and a.arj is
  // passed over without being counted.
  Walk("*.*");
  EXPECT_EQ(handled, (std::vector<std::string>{"a.zip", "b.zip"}));
  EXPECT_EQ(run.stats.skipped, 1u);
}

TEST_F(WalkTest, LeftoverTemporaryArchivesAreNeverCandidates) {
  WriteFile("a.zip", "");
  // Both letter cases of the temporary name are written; each is left out under either spec.
  WriteFile("$VELMTMP.ZIP", "");
  WriteFile("$velmtmp.zip", "");
  for (const char* spec : {"*.zip", "*.*"}) {
    handled.clear();
    Walk(spec);
    EXPECT_EQ(handled, std::vector<std::string>{"a.zip"}) << spec;
  }
}

TEST_F(WalkTest, TargetsWithSpecialAttributesAreNotOverwritten) {
  struct Case {
    const char* name;
    const char* packExtension;
    std::function<void()> setUp;
    const char* target;
  };
  const Case cases[] = {
      {"read-only archive repacked into its own type", "ZIP", [] { chmod("a.zip", 0444); },
       "a.zip"},
      {"read-only target", "ARJ",
       [] {
         WriteFile("a.arj", "");
         chmod("a.arj", 0444);
       },
       "a.arj"},
      {"directory of the target name", "ARJ", [] { EXPECT_EQ(0, MakeDirectory("a.arj")); },
       "a.arj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // u+w comes first so that read-only files left by the previous case can be removed.
    RunShell("chmod -R u+w . && rm -rf ./*");
    WriteFile("a.zip", "");
    // With ZIP as the target extension, a.zip is its own target.
    run.state.target.extension = c.packExtension;
    // Reset so that skipped counts only this case.
    run.stats = RunStats();
    handled.clear();
    c.setUp();
    Walk("*.zip");
    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(run.stats.skipped, 1u);
    EXPECT_NE(Log().find(std::string("   ") + c.target +
                         " exists with special file attributes, can't overwrite."),
              std::string::npos);
  }
}

TEST_F(WalkTest, AgeLimitCountsWholeDays) {
  // The clock reads 08:00 while every stamp is at noon, so today.zip is hours in the future; the
  // limit still counts it as day 0.
  SetClockForTests(LocalTime{2024, 6, 30, 8, 0, 0});
  run.configured.maxAge = 30;
  const struct {
    const char* name;
    uint32_t stamp;
  } files[] = {
      {"d29.zip", DosDate(2024, 6, 1)},
      {"d30.zip", DosDate(2024, 5, 31)},
      {"future.zip", DosDate(2024, 7, 15)},
      {"today.zip", DosDate(2024, 6, 30)},
  };
  for (const auto& f : files) {
    WriteFile(f.name, "");
    ASSERT_EQ(SetFileStamp(f.name, f.stamp), 0);
  }
  Walk("*.zip");
  // d30.zip, 30 days before 30 June, reaches the 30-day limit and is the only one skipped. June 1
  // is 29 days back and passes, as does the future stamp.
  EXPECT_EQ(handled, (std::vector<std::string>{"d29.zip", "future.zip", "today.zip"}));
  EXPECT_EQ(run.stats.ageSkipped, 1u);

  // A date without a day number counts as very old; inside an archive there
  // is no age test.
  WalkLevel level;
  EXPECT_FALSE(AgeAccepted(run, level, 0));
  level.depth = 1;
  EXPECT_TRUE(AgeAccepted(run, level, DosDate(1990, 1, 1)));
}

TEST_F(WalkTest, AllTypesGroupsByPackerOrderThenExecutables) {
  // Putting the LZH packer at the front makes its type the first group of candidates.
  run.configured.packers.insert(run.configured.packers.begin(),
                              ArchiveType{"ARC=LZH", "LZH", "lha", "a %1"});
  run.configured.sfxSignatures = {SfxSignature{"ZIP", 0, ""}};
  run.configured.sfxConfigured = true;
  run.configured.checkSfx = true;
  // ZIP is the target type, so b.zip is passed over without being counted as skipped.
  run.state.target.extension = "ZIP";
  for (const char* name : {"b.zip", "a.arj", "c.lzh", "e.com", "d.exe", "f.txt", "B.ARJ"}) {
    WriteFile(name, "");
  }
  Walk("*.*");
  // Here "B.ARJ" comes before "a.arj" within its group, executables follow every archive type, and
  // f.txt matches none.
  EXPECT_EQ(handled, (std::vector<std::string>{"c.lzh", "B.ARJ", "a.arj", "d.exe", "e.com"}));
  EXPECT_EQ(run.stats.skipped, 0u);
}

TEST_F(WalkTest, WalkTreeIsDepthFirstAndSkipsDotAndLinkedDirectories) {
  for (const char* name :
       {"a.zip", "b/x.zip", "b/c/y.zip", "d/z.zip", ".hidden/h.zip", "b/c/readme.txt"}) {
    WriteFile(name, "");
  }
  // link names b; leaving it out keeps b's archives from appearing twice.
  ASSERT_EQ(symlink("b", "link"), 0);
  WalkTree(run, TopLevel(run, "*.zip"), "*.zip", handler);
  // A directory's own files come before its subdirectories, which are entered in name order, each
  // finished before the next.
  EXPECT_EQ(handled, (std::vector<std::string>{"a.zip", "b/x.zip", "b/c/y.zip", "d/z.zip"}));
  EXPECT_EQ(screen.console, "");  // a directory adds a line only with its heading
}

// Directories come and go beside a walk: another run's work subdirectory is
// listed, then removed when its archive is done. One gone before it is
// entered held nothing to search; one still there that cannot be listed is
// reported.
TEST_F(WalkTest, ASubdirectoryGoneBeforeItIsEnteredIsNoUnsearchedDirectory) {
  for (const char* name : {"a.zip", "gone/g.zip", "locked/l.zip", "kept/k.zip"}) {
    WriteFile(name, "");
  }
  // With no permissions the directory cannot be listed, except by root, who is not held back by
  // permission bits.
  ASSERT_EQ(chmod("locked", 0), 0);
  const bool asRoot = geteuid() == 0;
  // Called as each directory's candidates are listed, after its
  // subdirectories were.
  run.worker.awaitDirectory = [this](const std::string&) {
    // Removes gone after the subdirectories were listed but before gone itself is entered.
    std::filesystem::remove_all(temp.path() + "/gone");
  };
  WalkTree(run, TopLevel(run, "*.zip"), "*.zip", handler);
  // Permissions are restored before the expectations run, so the temporary directory can still be
  // removed if one of them fails.
  ASSERT_EQ(chmod("locked", 0755), 0);
  const std::vector<std::string> seen =
      asRoot ? std::vector<std::string>{"a.zip", "kept/k.zip", "locked/l.zip"}
             : std::vector<std::string>{"a.zip", "kept/k.zip"};
  EXPECT_EQ(handled, seen);
  // Only the unreadable locked directory counts as unsearched; gone counts as nothing.
  EXPECT_EQ(asRoot ? 0u : 1u, run.stats.unsearched);
  std::string shown = screen.console;
  for (const std::string& line : screen.shown) shown += line + "\n";
  EXPECT_EQ(std::string::npos, shown.find("gone")) << shown;
}

}  // namespace
