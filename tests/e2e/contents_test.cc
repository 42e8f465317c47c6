// What velm does about the contents of an archive: archives inside it,
// subdirectories, hidden files, and self-extracting executables.

#include "velm_fixture.h"

namespace e2e {
namespace {

using ContentsTest = VelmTest;

// The one member of every inner archive, compared against what comes out of an inner archive after
// the run.
Files InnerFiles() { return {{"inner.txt", "inside the inner archive\n"}}; }

// Builds an outer archive around an inner one and keeps the inner archive's original bytes, so a
// test can tell whether velm left the inner archive byte for byte or rewrote it.
class NestedTest : public VelmTest {
 protected:
  /// outer.zip holding inner.zip (stored, so a repacked one differs) and a text file.
  void MakeNested() {
    // The inner archive is packed, read into innerBytes_ and deleted again, so it exists only as a
    // member of outer.zip and not as a file of its own.
    Pack(root_ + "/inner.zip", InnerFiles(), "-0");
    innerBytes_ = ReadFile(root_ + "/inner.zip");
    fs::remove(root_ + "/inner.zip");
    Pack(Arc("outer.zip"), {{"inner.zip", innerBytes_}, {"top.txt", "top level\n"}});
  }

  /// The files of the inner archive found inside the outer one.
  Files InnerOf(const Files& outer, const std::string& name) {
    // Unpack takes a path, so the member's bytes are written to a file, unpacked and removed.
    // outer.at throws if the member is missing, which is why callers check its count with ASSERT
    // first.
    const std::string path = root_ + "/" + name;
    WriteFile(path, outer.at(name));
    Files inner = Unpack(path);
    fs::remove(path);
    return inner;
  }

  // Filled by MakeNested or by the test itself; empty until one of them runs.
  std::string innerBytes_;
};

// Converting an inner archive clears away its failed, spare and temporary
// names and makes a work subdirectory; inside an archive those names may be
// members, which must come through unchanged.
TEST_F(NestedTest, MembersHoldingNamesAConversionNeedsAreKept) {
  // The same steps as MakeNested, but outer.zip gets a different second member in each round of
  // the loop below.
  Pack(root_ + "/inner.zip", InnerFiles(), "-0");
  innerBytes_ = ReadFile(root_ + "/inner.zip");
  fs::remove(root_ + "/inner.zip");
  // zz.zip is a plain archive in the same specification; its conversion in every round shows that
  // refusing the inner archive does not stop the run.
  Pack(Arc("zz.zip"), SomeFiles());
  for (const std::string taken : {"inner.z!p", "inner.7#", "$VELMTMP.7z", "Z.I_P"}) {
    SCOPED_TRACE(taken);
    Pack(Arc("outer.zip"), {{"inner.zip", innerBytes_}, {taken, "a member, not a leftover\n"}});

    // The specification matches both outer.zip and zz.zip.
    VelmResult r = Velm({"/E7Z", arcDir_ + "/*.zip"});

    EXPECT_EQ(0, r.exitCode) << r.screen;
    EXPECT_NE(std::string::npos, r.screen.find(taken + " already exists, inner.zip not converted."))
        << r.screen;
    const Files outer = Unpack(Arc("outer.7z"));
    // Exactly two members: no inner.7z was added and the colliding member was not cleared away.
    EXPECT_EQ(2u, outer.size()) << ::testing::PrintToString(outer);
    EXPECT_EQ(innerBytes_, outer.at("inner.zip"));
    EXPECT_EQ("a member, not a leftover\n", outer.at(taken));
    // The converted outer archive is deleted because the next round packs a fresh outer.zip under
    // the same name.
    fs::remove(Arc("outer.7z"));
    // zz.7z is moved out of arcDir_ and zz.zip is packed again, so each round starts with the same
    // two archives to convert.
    if (fs::exists(Arc("zz.7z"))) {
      EXPECT_EQ(SomeFiles(), Unpack(Arc("zz.7z")));
      fs::rename(Arc("zz.7z"), root_ + "/zz.7z");
      Pack(Arc("zz.zip"), SomeFiles());
    } else {
      // ADD_FAILURE records the failure but lets the loop go on to the remaining names.
      ADD_FAILURE() << "zz.zip was not converted";
    }
    ExpectNoLeftovers();
  }
}

// With no NESTED line added, the inner archive is converted to the outer one's target type, and
// the summary counts it as one nested archive.
TEST_F(NestedTest, InnerArchiveIsConvertedOneLevelDeeper) {
  MakeNested();

  VelmResult r = Velm({"/EARJ", Arc("outer.zip")});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Nested:    ", 1))) << r.screen;
  const Files outer = Unpack(Arc("outer.arj"));
  ASSERT_EQ(1u, outer.count("inner.arj")) << ::testing::PrintToString(outer);
  EXPECT_EQ(0u, outer.count("inner.zip"));
  EXPECT_EQ("top level\n", outer.at("top.txt"));
  // The converted inner archive must still hold exactly the original inner files.
  EXPECT_EQ(InnerFiles(), InnerOf(outer, "inner.arj"));
  ExpectNoLeftovers();
}

// With NESTED=TEST the inner archive is only checked; its member keeps the name inner.zip and the
// exact bytes it was packed with.
TEST_F(NestedTest, NestedTestLeavesTheInnerArchiveAsItWas) {
  MakeNested();

  VelmResult r = Velm({"/EARJ", Arc("outer.zip")}, BundledConfig("NESTED=TEST\n"));

  EXPECT_EQ(0, r.exitCode) << r.screen;
  const Files outer = Unpack(Arc("outer.arj"));
  ASSERT_EQ(1u, outer.count("inner.zip")) << ::testing::PrintToString(outer);
  EXPECT_EQ(innerBytes_, outer.at("inner.zip"));
}

// With NESTED=SAME the inner archive is repacked but keeps its zip type and name; its bytes
// change, while its files stay the same.
TEST_F(NestedTest, NestedSameRepacksTheInnerArchiveInItsOwnType) {
  MakeNested();

  VelmResult r = Velm({"/EARJ", Arc("outer.zip")}, BundledConfig("NESTED=SAME\n"));

  EXPECT_EQ(0, r.exitCode) << r.screen;
  const Files outer = Unpack(Arc("outer.arj"));
  ASSERT_EQ(1u, outer.count("inner.zip")) << ::testing::PrintToString(outer);
  EXPECT_EQ(0u, outer.count("inner.arj"));
  EXPECT_NE(innerBytes_, outer.at("inner.zip"));
  EXPECT_EQ(InnerFiles(), InnerOf(outer, "inner.zip"));
}

// Here the inner archive is cut to its first half, so unpacking it fails while the outer archive
// itself is intact.
TEST_F(NestedTest, CorruptInnerArchiveFailsTheOuterOne) {
  Pack(root_ + "/inner.zip", InnerFiles());
  const std::string whole = ReadFile(root_ + "/inner.zip");
  Pack(Arc("outer.zip"), {{"inner.zip", whole.substr(0, whole.size() / 2)}, {"top.txt", "x\n"}});

  VelmResult r = Velm({"/EARJ", Arc("outer.zip")});

  // Exit code 2 marks a failed archive. The outer original is renamed to outer.z!p, and no
  // outer.arj is left behind.
  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_EQ(std::vector<std::string>{"outer.z!p"}, ListDirectory(arcDir_));
  ExpectNoLeftovers();
}

// What fails an archive unless a switch lets it through: the switch converts
// it whole, dot names and subdirectories included.
TEST_F(ContentsTest, SubdirectoryOrHiddenFileFailsTheArchiveUnlessASwitchAllows) {
  // One row per thing that fails an archive: the files packed, the switch that allows them, the
  // screen outcome of the refused run and, optionally, its log text.
  const struct {
    const char* what;
    Files files;
    const char* allowingSwitch;
    const char* outcome;
    const char* logged;  ///< in the log of the failed run; nullptr: not checked
  } cases[] = {
      {"a subdirectory",
       {{"top.txt", "top\n"}, {"sub/deep.txt", "deep\n"}},
       "/B",
       "-- Archive contains subdirectories.",
       " contains subdirectories, unable to convert."},
      // A dot name stays a dot name: the file is kept, only the flag is gone.
      {"a hidden file",
       {{"plain.txt", "plain\n"}, {".secret", "hidden\n"}},
       "/S",
       "-- Files contain funny attributes.",
       nullptr},
  };
  // arcDir_ is cleared each round, so the listing checked below holds only this case's two
  // archives.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(arcDir_);
    Pack(Arc("refused.zip"), c.files);
    Pack(Arc("allowed.zip"), c.files);

    // Both archives have the same contents. Only the second run is given the allowing switch.
    VelmResult refused = Velm({"/E7Z", Arc("refused.zip")});
    VelmResult allowed = Velm({"/E7Z", c.allowingSwitch, Arc("allowed.zip")});

    EXPECT_EQ(2, refused.exitCode) << refused.screen;
    EXPECT_NE(std::string::npos, refused.screen.find(c.outcome)) << refused.screen;
    if (c.logged) {
      EXPECT_NE(std::string::npos, refused.log.find(c.logged)) << refused.log;
    }
    EXPECT_EQ(0, allowed.exitCode) << allowed.screen;
    // The refused original is renamed to refused.z!p; the allowed one is replaced by its 7z
    // conversion.
    EXPECT_EQ((std::vector<std::string>{"allowed.7z", "refused.z!p"}), ListDirectory(arcDir_));
    // Comparing the whole file set shows that dot names and subdirectory paths come through the
    // conversion unchanged.
    EXPECT_EQ(c.files, Unpack(Arc("allowed.7z")));
    ExpectNoLeftovers();
  }
}

// The read-only bit is set before zipping, so zip records it in the archive. No switch allows it,
// so the archive fails, and the long log from /L names the attribute.
TEST_F(ContentsTest, ReadOnlyFileIsFlaggedWithTheLongLog) {
  const std::string stage = root_ + "/ro";
  WriteFile(stage + "/locked.txt", "read only\n");
  ASSERT_EQ(0, RunShell("cd " + ShellQuote(stage) + " && chmod 444 locked.txt && zip -q " +
                        ShellQuote(Arc("ro.zip")) + " locked.txt"));

  VelmResult r = Velm({"/E7Z", "/L", Arc("ro.zip")});

  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.log.find(" has funny attributes:  READ-ONLY")) << r.log;
  EXPECT_EQ(std::vector<std::string>{"ro.z!p"}, ListDirectory(arcDir_));
}

// a.zip holds Z.I_P as a file and c.zip as a directory, with b.zip converted between them. /B lets
// c.zip's subdirectory through, and all three must convert intact.
TEST_F(ContentsTest, MembersNamedLikeTheWorkSubdirectoryAreConverted) {
  // The bundled VERIFY=ON unpacks each new archive again to check it.
  const Files asFile = {{"Z.I_P", "a file\n"}, {"plain.txt", "plain\n"}};
  const Files asDirectory = {{"Z.I_P/inner.txt", "inside\n"}, {"plain.txt", "plain\n"}};
  Pack(Arc("a.zip"), asFile);
  Pack(Arc("b.zip"), SomeFiles());
  Pack(Arc("c.zip"), asDirectory);

  VelmResult r = Velm({"/E7Z", "/B", arcDir_ + "/*.zip"});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Converted: ", 3))) << r.screen;
  EXPECT_EQ((std::vector<std::string>{"a.7z", "b.7z", "c.7z"}), ListDirectory(arcDir_));
  EXPECT_EQ(asFile, Unpack(Arc("a.7z")));
  EXPECT_EQ(SomeFiles(), Unpack(Arc("b.7z")));
  EXPECT_EQ(asDirectory, Unpack(Arc("c.7z")));
  ExpectNoLeftovers();
}

/// The self-extracting archives that Debian's tools make, with the SFX= lines
/// that scripts/sfx_offsets.sh measures for the installed builds.
class SfxTest : public VelmTest {
 protected:
  // Runs the offset script, keeps every bundled configuration line that does not start with SFX=
  // and appends the measured lines. The conversion test then uses offsets of the installed tools.
  // EXPECT rather than ASSERT still returns a configuration when the script fails.
  std::string MeasuredSfxConfig() {
    std::string lines;
    EXPECT_EQ(0, RunShell("bash " + ShellQuote(SourcePath("scripts/sfx_offsets.sh")), &lines))
        << lines;
    std::string config;
    for (const std::string& line : Lines(BundledConfig()))
      if (line.rfind("SFX=", 0) != 0) config += line + "\n";
    return config + lines;
  }

  // Splits on '\n' without a trailing empty piece: "a\nb" and "a\nb\n" both give {"a","b"},
  // "a\n\nb" gives {"a","","b"}, and "" gives nothing.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    // The last piece, when the text does not end with a newline.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
  }

  // Writes SomeFiles into a stage directory and runs `how` there, which must produce out.exe.
  // Standard input comes from /dev/null, so a tool that prompts cannot wait forever. The result is
  // moved to exe and the stage is removed. A failed ASSERT returns from MakeSfx only, not from the
  // test.
  void MakeSfx(const std::string& exe, const std::string& how) {
    const std::string stage = root_ + "/sfx-stage";
    for (const auto& [name, content] : SomeFiles()) WriteFile(stage + "/" + name, content);
    std::string output;
    ASSERT_EQ(0, RunShell("cd " + ShellQuote(stage) + " && " + how + " </dev/null", &output))
        << output;
    fs::rename(stage + "/out.exe", exe);
    fs::remove_all(stage);
  }
};

// Each line that the script prints must appear in the bundled configuration followed by a newline.
// A measured line that is missing, or present only as a prefix of a longer line, fails.
TEST_F(SfxTest, BundledOffsetsMatchTheInstalledTools) {
  std::string lines;
  ASSERT_EQ(0, RunShell("bash " + ShellQuote(SourcePath("scripts/sfx_offsets.sh")), &lines));
  const std::string bundled = BundledConfig();
  for (const std::string& line : Lines(lines))
    EXPECT_NE(std::string::npos, bundled.find(line + "\n"))
        << line << " is not in examples/VELM.CFG: regenerate it with scripts/sfx_offsets.sh";
}

TEST_F(SfxTest, SelfExtractingArchivesAreConvertedByTheirSignature) {
  MakeSfx(Arc("zipsfx.exe"),
          "zip -q plain.zip *.txt && cat /usr/bin/unzipsfx plain.zip > out.exe && zip -q -A out.exe");
  MakeSfx(Arc("7zsfx.exe"), "7zz a -bso0 -bsp0 -sfx/usr/lib/p7zip/7zCon.sfx out.exe *.txt");
  MakeSfx(Arc("arjsfx.exe"), "arj a -y -je out.exe *.txt >/dev/null");
  // A copy of /bin/true is an executable with no archive signature.
  WriteFile(Arc("tool.exe"), ReadFile("/bin/true"));

  // The long log records each executable with the type found from its signature, checked below.
  VelmResult r = Velm({"/EZIP", "/L", arcDir_ + "/*.exe"}, MeasuredSfxConfig());

  // The unknown executable is renamed as a bad file, but it is no archive
  // that failed: it does not count as corrupted.
  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Sfx:       ", 3))) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Converted: ", 3))) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("Executable is not a known SFX type: ")) << r.screen;
  EXPECT_NE(std::string::npos, r.log.find("zipsfx.exe(ZIP)")) << r.log;
  EXPECT_NE(std::string::npos, r.log.find("7zsfx.exe(7Z)")) << r.log;
  EXPECT_NE(std::string::npos, r.log.find("arjsfx.exe(ARJ)")) << r.log;
  // The three self-extracting originals are replaced by zips; the unknown executable is renamed to
  // tool.e!e.
  EXPECT_EQ((std::vector<std::string>{"7zsfx.zip", "arjsfx.zip", "tool.e!e", "zipsfx.zip"}),
            ListDirectory(arcDir_));
  for (const char* name : {"7zsfx.zip", "arjsfx.zip", "zipsfx.zip"})
    EXPECT_EQ(SomeFiles(), Unpack(Arc(name))) << name;
  ExpectNoLeftovers();
}

}  // namespace
}  // namespace e2e
