// Conversions from one archive type to another with the bundled
// configuration, and what the switches /K /T /P /O change about them.

#include <sys/stat.h>

#include "velm_fixture.h"

namespace e2e {
namespace {

struct TypeCase {
  const char* from;    ///< name of the archive made for the test
  const char* target;  ///< /E argument
  const char* result;  ///< name of the new archive
};

// A fixture run once for each TypeCase given below.
class TypeConversionTest : public VelmTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(TypeConversionTest, ConvertsAndKeepsEveryFile) {
  const TypeCase& c = GetParam();
  Pack(Arc(c.from), SomeFiles());
  // The specification is built from the archive's own extension, so E.ZIP is matched with an
  // uppercase pattern.
  const std::string spec = arcDir_ + "/*." + ExtensionOf(c.from);

  VelmResult r = Velm({std::string("/E") + c.target, spec});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("-- Converted")) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Converted: ", 1))) << r.screen;
  // Only the new archive remains; the original is deleted after a successful conversion.
  EXPECT_EQ(std::vector<std::string>{c.result}, ListDirectory(arcDir_));
  EXPECT_EQ(SomeFiles(), Unpack(Arc(c.result)));
  ExpectNoLeftovers();
}

INSTANTIATE_TEST_SUITE_P(Types, TypeConversionTest,
                         ::testing::Values(TypeCase{"a.zip", "ARJ", "a.arj"},
                                           TypeCase{"b.arj", "ZIP", "b.zip"},
                                           TypeCase{"c.lzh", "7Z", "c.7z"},
                                           TypeCase{"d.arc", "ZIP", "d.zip"},
                                           TypeCase{"E.ZIP", "ARC", "E.ARC"},
                                           TypeCase{"f.7z", "ARJ", "f.arj"}),
                         [](const auto& test) {
                           // The test name joins the source extension and the target, so "a.zip"
                           // to ARJ becomes "ziptoARJ".
                           return ExtensionOf(test.param.from) + "to" + test.param.target;
                         });

// Every unpacker of the bundled configuration must report a damaged archive,
// or its original would be replaced by whatever came out of it.
struct DamageCase {
  // Name of the damaged archive; its extension chooses the unpacker.
  const char* from;
  const char* target;
  bool random;  ///< random bytes instead of the archive's first half
};

class DamagedArchiveTest : public VelmTest, public ::testing::WithParamInterface<DamageCase> {};

// A failed archive must be renamed but keep its exact bytes, and it must be the only file left.
TEST_P(DamagedArchiveTest, FailsAndKeepsTheOriginalBytes) {
  const DamageCase& c = GetParam();
  std::string bytes;
  if (c.random) {
    // A fixed byte sequence, the same on every run: i=0 gives 0, i=1 gives 7919 & 0xFF = 239.
    for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 7919 + i / 13) & 0xFF);
  } else {
    // A real archive is packed first, and only its first half is kept.
    Pack(Arc(c.from), SomeFiles());
    const std::string whole = ReadFile(Arc(c.from));
    bytes = whole.substr(0, whole.size() / 2);
  }
  // Overwrites the packed archive in the truncated case and creates the file in the random case.
  WriteFile(Arc(c.from), bytes);

  VelmResult r = Velm({std::string("/E") + c.target, Arc(c.from)});

  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("-- Archive is corrupt.")) << r.screen;
  const std::vector<std::string> left = ListDirectory(arcDir_);
  ASSERT_EQ(1u, left.size()) << ::testing::PrintToString(left);
  // The one file left has a new name, which shows the original was renamed as failed.
  EXPECT_NE(c.from, left[0]);
  EXPECT_EQ(bytes, ReadFile(Arc(left[0])));
  ExpectNoLeftovers();
}

INSTANTIATE_TEST_SUITE_P(Types, DamagedArchiveTest,
                         ::testing::Values(DamageCase{"a.zip", "7Z", false},
                                           DamageCase{"a.zip", "7Z", true},
                                           DamageCase{"a.arj", "7Z", false},
                                           DamageCase{"a.arj", "7Z", true},
                                           DamageCase{"a.lzh", "7Z", false},
                                           DamageCase{"a.lzh", "7Z", true},
                                           DamageCase{"a.arc", "7Z", false},
                                           DamageCase{"a.arc", "7Z", true},
                                           DamageCase{"a.7z", "ZIP", false},
                                           DamageCase{"a.7z", "ZIP", true},
                                           DamageCase{"a.rar", "7Z", true}),
                         [](const auto& test) {
                           // Names such as "zipTruncated" and "zipRandom" stay distinct for the
                           // same extension.
                           return ExtensionOf(test.param.from) +
                                  (test.param.random ? "Random" : "Truncated");
                         });

using ConversionTest = VelmTest;

// No /E is given. With /O each matched archive is repacked in its own type under its own name.
TEST_F(ConversionTest, SameTypeRepacksInPlace) {
  // Stored (uncompressed) originals: the repacked archives come out smaller.
  Pack(Arc("a.zip"), SomeFiles(), "-0");
  Pack(Arc("b.arj"), SomeFiles(), "-m0");
  // Sizes are taken before the run; the stored originals leave room for the repack to shrink them.
  const auto oldZip = fs::file_size(Arc("a.zip"));
  const auto oldArj = fs::file_size(Arc("b.arj"));

  VelmResult r = Velm({"/O", arcDir_ + "/*.*"});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Converted: ", 2))) << r.screen;
  EXPECT_EQ((std::vector<std::string>{"a.zip", "b.arj"}), ListDirectory(arcDir_));
  EXPECT_LT(fs::file_size(Arc("a.zip")), oldZip);
  EXPECT_LT(fs::file_size(Arc("b.arj")), oldArj);
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.zip")));
  EXPECT_EQ(SomeFiles(), Unpack(Arc("b.arj")));
  ExpectNoLeftovers();
}

// Repacking zip to zip would have to overwrite the original. A read-only original is skipped with
// its bytes untouched, while the writable a.zip is still converted.
TEST_F(ConversionTest, SameTypeSkipsAReadOnlyArchive) {
  Pack(Arc("a.zip"), SomeFiles(), "-0");
  Pack(Arc("locked.zip"), SomeFiles());
  const std::string lockedBytes = ReadFile(Arc("locked.zip"));
  chmod(Arc("locked.zip").c_str(), 0444);

  VelmResult r = Velm({"/EZIP", arcDir_ + "/*.zip"});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("exists with special file attributes, can't overwrite."))
      << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Converted: ", 1))) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Skipped:   ", 1))) << r.screen;
  EXPECT_EQ((std::vector<std::string>{"a.zip", "locked.zip"}), ListDirectory(arcDir_));
  EXPECT_EQ(lockedBytes, ReadFile(Arc("locked.zip")));
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.zip")));
}

// /K keeps the original beside the new archive. A read-only original is kept even without /K, and
// both runs still succeed with a complete .arj.
TEST_F(ConversionTest, KeepSwitchAndReadOnlyOriginalsKeepTheOldArchive) {
  Pack(Arc("kept.zip"), SomeFiles());
  Pack(Arc("locked.zip"), SomeFiles());
  const std::string keptBytes = ReadFile(Arc("kept.zip"));
  const std::string lockedBytes = ReadFile(Arc("locked.zip"));
  chmod(Arc("locked.zip").c_str(), 0444);

  VelmResult k = Velm({"/EARJ", "/K", Arc("kept.zip")});
  VelmResult ro = Velm({"/EARJ", Arc("locked.zip")});

  EXPECT_EQ(0, k.exitCode) << k.screen;
  EXPECT_EQ(0, ro.exitCode) << ro.screen;
  EXPECT_EQ((std::vector<std::string>{"kept.arj", "kept.zip", "locked.arj", "locked.zip"}),
            ListDirectory(arcDir_));
  EXPECT_EQ(keptBytes, ReadFile(Arc("kept.zip")));
  EXPECT_EQ(lockedBytes, ReadFile(Arc("locked.zip")));
  EXPECT_EQ(SomeFiles(), Unpack(Arc("kept.arj")));
  EXPECT_EQ(SomeFiles(), Unpack(Arc("locked.arj")));
}

// /T unpacks and checks each archive without writing anything, so the tree stays identical and
// nothing is counted as converted.
TEST_F(ConversionTest, TestOnlyChangesNothingOnDisk) {
  Pack(Arc("a.zip"), SomeFiles());
  Pack(Arc("b.lzh"), SomeFiles());
  const Files before = ReadTree(arcDir_);

  VelmResult r = Velm({"/T", "/EARJ", arcDir_ + "/*.zip", arcDir_ + "/*.lzh"});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("<TESTING>")) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("-- Passed")) << r.screen;
  EXPECT_EQ(std::string::npos, r.screen.find("-- Converted")) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Tested good: ", 2, 5))) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Corrupted:   ", 0, 5))) << r.screen;
  EXPECT_EQ(before, ReadTree(arcDir_));
  ExpectNoLeftovers();
}

// /P leaves an existing new name alone, whether the specification names the
// type or every type.
TEST_F(ConversionTest, PreventOverwriteSkipsAnExistingTarget) {
  // The specification, taken relative to arcDir_, and the texts that must all appear on the screen
  // for it.
  const struct {
    const char* spec;
    std::vector<std::string> shown;
  } cases[] = {
      {"/*.zip", {" already exists, ", SummaryLine("Skipped:   ", 1), "No matching files found."}},
      {"/*.*", {" already exists, a.zip not converted."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    fs::remove_all(arcDir_);
    Pack(Arc("a.zip"), SomeFiles());
    // a.arj is not an archive, so replacing it would destroy the user's file; the tree must be
    // byte-identical afterwards.
    WriteFile(Arc("a.arj"), "not an archive, but the user's");
    const Files before = ReadTree(arcDir_);

    VelmResult r = Velm({"/P", "/EARJ", arcDir_ + c.spec});

    EXPECT_EQ(0, r.exitCode) << r.screen;
    for (const std::string& text : c.shown) {
      EXPECT_NE(std::string::npos, r.screen.find(text)) << text << "\n" << r.screen;
    }
    EXPECT_EQ(before, ReadTree(arcDir_));
  }
}

// Without /P the existing target is replaced by the converted archive, whatever it held.
TEST_F(ConversionTest, WithoutPreventAnExistingTargetIsReplaced) {
  Pack(Arc("a.zip"), SomeFiles());
  WriteFile(Arc("a.arj"), "stale");

  VelmResult r = Velm({"/EARJ", Arc("a.zip")});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_EQ(std::vector<std::string>{"a.arj"}, ListDirectory(arcDir_));
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.arj")));
}

// Two archives of one base name would be converted to the same new name; the
// second must not take the place of the first one's new archive.
TEST_F(ConversionTest, ArchivesOfOneBaseNameNeverOverwriteEachOther) {
  // Both archives would become foo.7z. foo.zip is converted; foo.arj is counted as skipped and
  // must keep its exact bytes.
  const Files zipped = {{"from-zip.txt", "zip\n"}};
  const Files arjed = {{"from-arj.txt", "arj\n"}};
  Pack(Arc("foo.zip"), zipped);
  Pack(Arc("foo.arj"), arjed);
  const std::string arjBytes = ReadFile(Arc("foo.arj"));

  VelmResult r = Velm({"/E7Z", arcDir_ + "/*.*"});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(Arc("foo.7z") + " already exists, foo.arj not converted."))
      << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Skipped:   ", 1))) << r.screen;
  EXPECT_EQ((std::vector<std::string>{"foo.7z", "foo.arj"}), ListDirectory(arcDir_));
  EXPECT_EQ(zipped, Unpack(Arc("foo.7z")));
  EXPECT_EQ(arjBytes, ReadFile(Arc("foo.arj")));
  ExpectNoLeftovers();
}

TEST_F(ConversionTest, MembersOfOneBaseNameInsideAnArchiveAreKept) {
  Pack(root_ + "/x.zip", {{"i1.txt", "one\n"}});
  Pack(root_ + "/x.7z", {{"i2.txt", "two\n"}});
  const std::string innerZip = ReadFile(root_ + "/x.zip");
  // The members are staged with plain names and zipped from inside the stage directory, so
  // outer.zip holds x.zip and x.7z at the top level. -X leaves out extra file attributes.
  WriteFile(root_ + "/stage/x.zip", innerZip);
  WriteFile(root_ + "/stage/x.7z", ReadFile(root_ + "/x.7z"));
  std::string output;
  ASSERT_EQ(0, RunShell("cd " + ShellQuote(root_ + "/stage") + " && zip -q -X " +
                            ShellQuote(Arc("outer.zip")) + " x.zip x.7z",
                        &output))
      << output;

  VelmResult r = Velm({"/E7Z", Arc("outer.zip")});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  const Files outer = Unpack(Arc("outer.7z"));
  ASSERT_EQ(2u, outer.size()) << ::testing::PrintToString(outer);
  // Converting the member x.zip would need the name x.7z, which another member holds, so x.zip
  // comes through unchanged.
  EXPECT_EQ(innerZip, outer.at("x.zip"));
  // Unpack takes a path, so the member is written out to check that x.7z still holds its own file.
  WriteFile(root_ + "/check/x.7z", outer.at("x.7z"));
  EXPECT_EQ((Files{{"i2.txt", "two\n"}}), Unpack(root_ + "/check/x.7z"));
}

TEST_F(ConversionTest, StaleTemporaryArchiveDoesNotLeakIntoTheNewOne) {
  Pack(Arc("a.zip"), SomeFiles());
  // A leftover temporary archive with its own member lies where the run builds its temporary
  // archive.
  Pack(Arc("$VELMTMP.7z"), {{"stale.txt", "from an interrupted run\n"}});

  VelmResult r = Velm({"/E7Z", Arc("a.zip")});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  // The exact file set shows that stale.txt did not get into the new archive.
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.7z")));
  ExpectNoLeftovers();
}

// Names that a shell would take apart, or an archiver as an option.
class AwkwardNameTest : public VelmTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AwkwardNameTest, ConvertsCleanlyAndCreatesNoStrayFiles) {
  const std::string name = GetParam();
  // The base name runs up to the last dot, so "it's.zip" gives "it's".
  const std::string base = name.substr(0, name.rfind('.'));
  Pack(Arc(name), SomeFiles());
  // root_ is listed before and after the run to catch files that a name taken apart by a shell
  // would create.
  const auto rootBefore = ListDirectory(root_);

  VelmResult r = Velm({"/E7Z", Arc(name)});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("-- Converted")) << r.screen;
  EXPECT_EQ(std::vector<std::string>{base + ".7z"}, ListDirectory(arcDir_));
  EXPECT_EQ(SomeFiles(), Unpack(Arc(base + ".7z")));
  std::vector<std::string> rootAfter = ListDirectory(root_);
  // The run's log file is the one new entry allowed in root_.
  rootAfter.erase(std::remove(rootAfter.begin(), rootAfter.end(), "velm.log"), rootAfter.end());
  EXPECT_EQ(rootBefore, rootAfter);
  EXPECT_FALSE(fs::exists(root_ + "/pwned"));
  ExpectNoLeftovers();
}

// Test names are numbered by index because these names hold characters a test name cannot.
INSTANTIATE_TEST_SUITE_P(Names, AwkwardNameTest,
                         ::testing::Values("with blanks  inside.zip", "it's.zip", "say \"hi\".zip",
                                           "a;touch pwned.zip", "$(touch pwned).zip",
                                           "`touch pwned`.zip", "-rf.zip", "out>pwned.zip",
                                           "in<x.zip", "50%off %1.zip", "tab\there.zip"),
                         [](const auto& test) { return "Name" + std::to_string(test.index); });

}  // namespace
}  // namespace e2e
