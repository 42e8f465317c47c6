/*
 * Tests the configuration reader at three levels: ClassifyLine on single lines,
 * ApplyConfigurationLine against the configured settings and shown text of a fresh TestRun, and
 * ReadConfiguration against VELM.CFG files in a scratch folder. Each line test builds its own
 * TestRun, so every setting starts from its default and no earlier line leaks in. The file tests
 * use the ConfigurationFile fixture, which saves VELM, XDG_CONFIG_HOME and HOME, empties VELM,
 * points XDG_CONFIG_HOME into the scratch folder and restores all three afterwards. Warnings are
 * checked through t.Shown(); the missing file is checked through the thrown ProgramExit and the
 * screen rows.
 */
#include "velm/config/config_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "platform/files.h"
#include "platform/run_error.h"
#include "test_util.h"
#include "velm/config/test_run.h"

namespace {

// One row of the ClassifyLine table: the input, the key expected, and the text the line must hold
// afterwards, because ClassifyLine rewrites its argument in place.
struct ClassifyCase {
  const char* line;
  ConfigKey key;
  const char* after;
};

// The table fixes the rules: keys match whole words in any case and only when '=' follows directly
// ("ARC =zip" and "FIXERS=x" are unknown). The line is trimmed, but the value after '=' keeps its
// own leading space ("DEFAULT= zip" gives " zip") and any later '=' ("/R=x"). Unknown lines come
// back untouched, spaces included, and blank or ';' lines become their trimmed text.
TEST(ClassifyLine, FindsKeyAndValue) {
  const ClassifyCase cases[] = {
      {"arc=zip pkzip -a %1", ConfigKey::arc, "zip pkzip -a %1"},
      {"  UnArc=ZIP unzip  ", ConfigKey::unarc, "ZIP unzip"},
      {"DEFAULT= zip", ConfigKey::defaultType, " zip"},
      {"switch=/R=x", ConfigKey::switches, "/R=x"},
      {"NESTEDSFX=bad", ConfigKey::nestedSfx, "bad"},
      {"nested=same", ConfigKey::nested, "same"},
      {"ARC =zip", ConfigKey::unknown, "ARC =zip"},
      {"REM x", ConfigKey::unknown, "REM x"},
      {" =x ", ConfigKey::unknown, " =x "},
      {"FIXERS=x", ConfigKey::unknown, "FIXERS=x"},
      {"", ConfigKey::comment, ""},
      {"  \t", ConfigKey::comment, ""},
      {"   ; a comment ", ConfigKey::comment, "; a comment"},
      {"TIMEOUT=30", ConfigKey::timeout, "30"},
      {"Verify=on", ConfigKey::verify, "on"},
      {"CodePage=cp866", ConfigKey::codePage, "cp866"},
      {"NESTDEPTH=40", ConfigKey::nestDepth, "40"},
      {"nestcount=9", ConfigKey::nestCount, "9"},
      {"Jobs=4", ConfigKey::jobs, "4"},
  };
  for (const ClassifyCase& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    // Both the returned key and the rewritten line are checked, since callers rely on each.
    EXPECT_EQ(c.key, ClassifyLine(line));
    EXPECT_EQ(c.after, line);
  }
}

// ARC lines are appended in file order, with the extension upper-cased and the program left in its
// case. The template's runs of spaces and tabs collapse to single spaces, so "arj  arj \t a
// -e\t\t%1  " gives "a -e %1". UNARC lines go to their own list.
TEST(ConfigurationLine, ArchiveTypesKeepFileOrderAndJoinTemplates) {
  TestRun t;
  ApplyConfigurationLine(t.run, "arc=zip pkzip -a %1");
  ApplyConfigurationLine(t.run, "ARC=arj  arj \t a  -e\t\t%1  ");
  ApplyConfigurationLine(t.run, "ARC=");
  ApplyConfigurationLine(t.run, "ARC=zipper x");
  ApplyConfigurationLine(t.run, "UNARC=lzh LhaExtract x %1");
  const auto& p = t.run.configured.packers;
  // Four, not three: an empty "ARC=" still adds an entry whose fields are all empty.
  ASSERT_EQ(4u, p.size());
  EXPECT_EQ("ZIP", p[0].extension);
  EXPECT_EQ("pkzip", p[0].program) << "host program names keep their case";
  EXPECT_EQ("-a %1", p[0].commandTemplate);
  EXPECT_EQ("a -e %1", p[1].commandTemplate);
  EXPECT_EQ("", p[2].extension);
  EXPECT_EQ("", p[2].program);
  EXPECT_EQ("", p[2].commandTemplate);
  // The extension is cut to four characters ("zipper" becomes "ZIPP"), and the stored line repeats
  // the key with the cut extension.
  EXPECT_EQ("ZIPP", p[3].extension);
  EXPECT_EQ("ARC=ZIPP", p[3].line);
  ASSERT_EQ(1u, t.run.configured.unpackers.size());
  EXPECT_EQ("LhaExtract", t.run.configured.unpackers[0].program);
  EXPECT_EQ("", t.Shown());
}

// The first DEFAULT is kept and later ones are dropped; the value is upper-cased with its leading
// space kept, and a SWITCH=/E given before any DEFAULT already fixes the target, so DEFAULT=zip
// after it changes nothing.
TEST(ConfigurationLine, FirstDefaultWinsAndSwitchTakesPrecedence) {
  TestRun t;
  ApplyConfigurationLine(t.run, "DEFAULT=arj");
  ApplyConfigurationLine(t.run, "DEFAULT=zip");
  EXPECT_EQ("ARJ", t.run.configured.targetExtension);

  TestRun u;
  ApplyConfigurationLine(u.run, "DEFAULT= zip");
  EXPECT_EQ(" ZIP", u.run.configured.targetExtension);

  TestRun v;
  ApplyConfigurationLine(v.run, "SWITCH=/Elzh");
  ApplyConfigurationLine(v.run, "DEFAULT=zip");
  EXPECT_EQ("LZH", v.run.configured.targetExtension);
}

// Only a whole number is read, with leading spaces, a plus sign or a "$" hexadecimal form ("$1e"
// is 30); anything else, negatives, trailing text or an empty value give 0. "70000" comes back as
// 4464, which is 70000 minus 65536, while "99999999999" gives 0.
TEST(ConfigurationLine, AgeReadsWholeNumbersOnly) {
  const std::pair<const char*, int> cases[] = {
      {"AGE=30", 30},      {"AGE=   30", 30},      {"AGE=$1e", 30},
      {"AGE=+7", 7},       {"AGE=days", 0},        {"AGE=-5", 0},
      {"AGE=", 0},         {"AGE=30 days", 0},     {"AGE=30x", 0},
      {"AGE=70000", 4464}, {"AGE=99999999999", 0},
  };
  for (const auto& [line, days] : cases) {
    SCOPED_TRACE(line);
    TestRun t;
    // Starting from 12 shows that every case overwrites the field, so a 0 result is a written
    // value and not a skipped line.
    t.run.configured.maxAge = 12;
    ApplyConfigurationLine(t.run, line);
    EXPECT_EQ(days, t.run.configured.maxAge);
    EXPECT_EQ("", t.Shown()) << "AGE= never complains";
  }
}

// A trailing slash is dropped, except when the path is "/" alone. BADDIR also fills virusDirectory
// while that is empty, so an explicit VIRUSDIR survives a later BADDIR.
TEST(ConfigurationLine, BadAndVirusDirectories) {
  ScopedTempDir dir;
  ASSERT_EQ(0, MakeDirectory("bad"));
  ASSERT_EQ(0, MakeDirectory("virus"));

  TestRun t;
  ApplyConfigurationLine(t.run, "BADDIR=bad/");
  EXPECT_EQ("bad", t.run.configured.badDirectory);
  EXPECT_EQ("bad", t.run.configured.virusDirectory);
  ApplyConfigurationLine(t.run, "VIRUSDIR=" + dir.path() + "/virus/");
  EXPECT_EQ(dir.path() + "/virus", t.run.configured.virusDirectory);
  ApplyConfigurationLine(t.run, "BADDIR=/");
  EXPECT_EQ("/", t.run.configured.badDirectory);
  EXPECT_EQ(dir.path() + "/virus", t.run.configured.virusDirectory) << "copied only while empty";
  EXPECT_EQ("", t.Shown());

  // A missing directory leaves both fields empty and names the path, without its slash, in the
  // warning.
  TestRun m;
  ApplyConfigurationLine(m.run, "BADDIR=missing/");
  EXPECT_EQ("", m.run.configured.badDirectory);
  EXPECT_EQ("", m.run.configured.virusDirectory);
  EXPECT_NE(std::string::npos, m.Shown().find("Invalid BAD directory specified: missing\n"));
  ApplyConfigurationLine(m.run, "VIRUSDIR=nowhere");
  EXPECT_NE(std::string::npos, m.Shown().find("Invalid VIRUS directory specified: nowhere\n"));

  TestRun f;
  WriteFile("plain", "x");
  ApplyConfigurationLine(f.run, "BADDIR=plain");
  EXPECT_EQ("", f.run.configured.badDirectory) << "a file is no directory";
}

TEST(ConfigurationLine, WorkDriveIsTestedAndTheCurrentDirectoryKept) {
  ScopedTempDir dir;
  ASSERT_EQ(0, MakeDirectory("work"));
  ASSERT_EQ(0, MakeDirectory("w"));
  // Kept so that both the accepted and the refused WORKDRIVE can be shown to leave the current
  // directory where it was.
  const std::string start = CurrentDirectory();

  TestRun t;
  ApplyConfigurationLine(t.run, "WORKDRIVE=  work ");
  EXPECT_EQ("work", t.run.configured.workDirectory);
  ApplyConfigurationLine(t.run, "WORKDRIVE=w");
  // The value is a plain directory name here: "w" is taken as it is.
  EXPECT_EQ("w", t.run.configured.workDirectory) << "no drive colon on the host";
  EXPECT_EQ(start, CurrentDirectory());
  EXPECT_EQ("", t.Shown());

  // A directory that does not exist empties workDirectory instead of keeping the last good one.
  ApplyConfigurationLine(t.run, "WORKDRIVE=gone");
  EXPECT_EQ("", t.run.configured.workDirectory);
  EXPECT_EQ(start, CurrentDirectory());
  EXPECT_NE(std::string::npos, t.Shown().find("Specified work directory does not exist: gone"));
}

// NESTED words are trimmed, read in any case and add up across lines: "same" and "Test" each set
// their flag, and "convert" is accepted without clearing either. An unknown word is reported under
// the name NESTEDARC with the value upper-cased.
TEST(ConfigurationLine, NestedWordsAddUp) {
  TestRun t;
  ApplyConfigurationLine(t.run, "NESTED=same");
  EXPECT_TRUE(t.run.configured.nestedSame);
  EXPECT_FALSE(t.run.configured.nestedTest);
  ApplyConfigurationLine(t.run, "NESTED= Test ");
  ApplyConfigurationLine(t.run, "NESTED=convert");
  EXPECT_TRUE(t.run.configured.nestedSame);
  EXPECT_TRUE(t.run.configured.nestedTest);
  EXPECT_EQ("", t.Shown());
  ApplyConfigurationLine(t.run, "NESTED=sometimes");
  EXPECT_NE(std::string::npos, t.Shown().find("Invalid options specified: NESTEDARC=SOMETIMES"));
}

// PRE, MID, POST and FIXER split into program and template as ARC does, and a later line replaces
// both parts, so "PRE=other" empties the template. SCANOPT is kept verbatim, leading spaces
// included.
TEST(ConfigurationLine, HooksScanOptionsAndOwnKeys) {
  TestRun t;
  Settings& s = t.run.configured;
  ApplyConfigurationLine(t.run, "PRE=  Check.sh  %1 \t x");
  EXPECT_EQ("Check.sh", s.preHook.program);
  EXPECT_EQ("%1 x", s.preHook.commandTemplate);
  ApplyConfigurationLine(t.run, "PRE=other");
  EXPECT_EQ("other", s.preHook.program);
  EXPECT_EQ("", s.preHook.commandTemplate);
  ApplyConfigurationLine(t.run, "POST=");
  EXPECT_EQ("", s.postHook.program);
  ApplyConfigurationLine(t.run, "FIXER=fix files.fix");
  ApplyConfigurationLine(t.run, "MID=mid %1");
  EXPECT_EQ("fix", s.fixer.program);
  EXPECT_EQ("mid", s.midHook.program);
  ApplyConfigurationLine(t.run, "SCANOPT=  /nomem  /sub");
  EXPECT_EQ("  /nomem  /sub", s.scanOptions);

  ApplyConfigurationLine(t.run, "TIMEOUT=90");
  EXPECT_EQ(90, s.timeoutSeconds);
  ApplyConfigurationLine(t.run, "VERIFY=yes");
  EXPECT_TRUE(s.verifyPacked);
  ApplyConfigurationLine(t.run, "VERIFY=Off");
  EXPECT_FALSE(s.verifyPacked);
  // These defaults are checked before any line sets them.
  EXPECT_EQ(20, s.nestDepthLimit);
  EXPECT_EQ(1000u, s.nestCountLimit);
  EXPECT_EQ(1, s.jobs);
  ApplyConfigurationLine(t.run, "JOBS=6");
  EXPECT_EQ(6, s.jobs);
  ApplyConfigurationLine(t.run, "NESTDEPTH=3");
  ApplyConfigurationLine(t.run, "NESTCOUNT=0");
  EXPECT_EQ(3, s.nestDepthLimit);
  EXPECT_EQ(0u, s.nestCountLimit);
  EXPECT_EQ("CP437", s.codePage);
  ApplyConfigurationLine(t.run, "CODEPAGE=cp866");
  EXPECT_EQ("CP866", s.codePage);
  // "Off" in any case clears the code page instead of naming one.
  ApplyConfigurationLine(t.run, "CODEPAGE=Off");
  EXPECT_EQ("", s.codePage);
  ApplyConfigurationLine(t.run, "CODEPAGE=CP850");
  EXPECT_EQ("", t.Shown());

  // Each bad value is reported with the key upper-cased and the value as written, and the setting
  // keeps what it held before; NESTCOUNT=0 above is accepted while these are not.
  ApplyConfigurationLine(t.run, "TIMEOUT=-1");
  ApplyConfigurationLine(t.run, "TIMEOUT=soon");
  ApplyConfigurationLine(t.run, "VERIFY=maybe");
  ApplyConfigurationLine(t.run, "CODEPAGE=KLINGON");
  ApplyConfigurationLine(t.run, "NESTDEPTH=-2");
  ApplyConfigurationLine(t.run, "NESTCOUNT=many");
  ApplyConfigurationLine(t.run, "JOBS=100");
  ApplyConfigurationLine(t.run, "JOBS=-1");
  EXPECT_EQ(6, s.jobs);
  EXPECT_EQ(3, s.nestDepthLimit);
  EXPECT_EQ(0u, s.nestCountLimit);
  EXPECT_EQ(90, s.timeoutSeconds);
  EXPECT_EQ("CP850", s.codePage);
  EXPECT_FALSE(s.verifyPacked);
  const std::string shown = t.Shown();
  EXPECT_NE(std::string::npos, shown.find("Invalid options specified: TIMEOUT=-1\n"));
  EXPECT_NE(std::string::npos, shown.find("Invalid options specified: TIMEOUT=soon\n"));
  EXPECT_NE(std::string::npos, shown.find("Invalid options specified: VERIFY=maybe\n"));
  EXPECT_NE(std::string::npos, shown.find("Invalid options specified: CODEPAGE=KLINGON\n"));
  EXPECT_NE(std::string::npos, shown.find("Invalid options specified: NESTDEPTH=-2\n"));
  EXPECT_NE(std::string::npos, shown.find("Invalid options specified: NESTCOUNT=many\n"));
  EXPECT_NE(std::string::npos, shown.find("Invalid options specified: JOBS=100\n"));
  EXPECT_NE(std::string::npos, shown.find("Invalid options specified: JOBS=-1\n"));
}

// Unknown lines are quoted exactly as read, leading spaces included; a ';' line is silent even
// when its text looks like a key, so only two warnings appear.
TEST(ConfigurationLine, UnknownCommandsAreQuotedAsRead) {
  TestRun t;
  ApplyConfigurationLine(t.run, "  REM x");
  ApplyConfigurationLine(t.run, "ARC =zip pkzip");
  ApplyConfigurationLine(t.run, "   ;ARC=zip pkzip");
  EXPECT_TRUE(t.run.configured.packers.empty());
  EXPECT_EQ(
      "* WARNING *  Unknown command in configuration file: \"  REM x\" - Ignored\n"
      "* WARNING *  Unknown command in configuration file: \"ARC =zip pkzip\" - Ignored\n",
      t.Shown());
}

/// A scratch folder holding VELM.CFG, with the lookup kept away from the
/// user's own configuration.
class ConfigurationFile : public ::testing::Test {
 protected:
  // Each variable is saved with a flag telling whether it was set at all, so TearDown can unset
  // those that were absent instead of leaving them set to empty.
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = getenv(name);
      saved_.emplace_back(value ? value : "", value != nullptr);
    }
    setenv("VELM", "", 1);
    setenv("XDG_CONFIG_HOME", (dir.path() + "/xdg").c_str(), 1);
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kVariables); ++i) {
      if (saved_[i].second) {
        setenv(kVariables[i], saved_[i].first.c_str(), 1);
      } else {
        unsetenv(kVariables[i]);
      }
    }
  }
  ScopedTempDir dir;
  TestRun t;

 private:
  // HOME is saved though SetUp leaves it alone, because one test points it into the scratch
  // folder.
  static constexpr const char* kVariables[] = {"VELM", "XDG_CONFIG_HOME", "HOME"};
  std::vector<std::pair<std::string, bool>> saved_;
};

// CR LF endings are stripped (the template has no '\r'), a 200000-character line is read whole,
// control, high and zero bytes do not end the file, and the last line counts without a final line
// break.
TEST_F(ConfigurationFile, ReadsCrLfLongAndBinaryLines) {
  std::string text = "ARC=zip zip -q %1\r\n";
  text += "UNARC=ZIP unzip " + std::string(200000, 'x') + "\r\n";
  // The explicit length and the separate zero byte put a NUL inside the line; the warning check
  // below looks only for its "REM " start.
  text += std::string("REM \x01\x80\xff", 7) + std::string(1, '\0') + "tail\n";
  text += "\r\n";
  text += "REM crlf\r\n";
  text += "SWITCH=/R\r\n";
  text += "DEFAULT=arj";  // no final line break
  // A first read of a one-line file, so the second read can show that the packer list restarts
  // instead of growing.
  WriteFile("VELM.CFG", "ARC=old x\n");
  ReadConfiguration(t.run);
  ASSERT_EQ(1u, t.run.configured.packers.size());

  WriteFile("VELM.CFG", text);
  ReadConfiguration(t.run);
  const Settings& s = t.run.configured;
  ASSERT_EQ(1u, s.packers.size()) << "the lists start empty on every read";
  EXPECT_EQ("-q %1", s.packers[0].commandTemplate);
  ASSERT_EQ(1u, s.unpackers.size());
  EXPECT_EQ(200000u, s.unpackers[0].commandTemplate.size());
  EXPECT_TRUE(s.recurse);
  EXPECT_EQ("ARJ", s.targetExtension);
  EXPECT_NE(std::string::npos, t.Shown().find("Unknown command in configuration file: \"REM "));
  EXPECT_NE(std::string::npos, t.Shown().find("\"REM crlf\" - Ignored"));
}

// %NAME% references are expanded before the line is classified, so a reference making the whole
// line is warned about with its expanded text.
TEST_F(ConfigurationFile, EnvironmentReferenceMakingTheWholeLine) {
  setenv("VELM_TEST_LINE", "/some/dir", 1);
  WriteFile("VELM.CFG", "%VELM_TEST_LINE%\n");
  ReadConfiguration(t.run);
  unsetenv("VELM_TEST_LINE");
  EXPECT_NE(std::string::npos,
            t.Shown().find("Unknown command in configuration file: \"/some/dir\" - Ignored"));
}

// The same expanded value with a space is used raw as a directory but wrapped in double quotes
// inside a command template.
TEST_F(ConfigurationFile, EnvironmentValuesAreQuotedInTemplatesOnly) {
  const std::string spaced = dir.path() + "/my bad";
  ASSERT_EQ(0, MakeDirectory(spaced));
  setenv("VELM_TEST_DIR", spaced.c_str(), 1);
  WriteFile("VELM.CFG", "BADDIR=%VELM_TEST_DIR%\nARC=ZIP zip -b %VELM_TEST_DIR% %1\n");
  ReadConfiguration(t.run);
  unsetenv("VELM_TEST_DIR");
  EXPECT_EQ(spaced, t.run.configured.badDirectory);
  ASSERT_EQ(1u, t.run.configured.packers.size());
  EXPECT_EQ("-b \"" + spaced + "\" %1", t.run.configured.packers[0].commandTemplate);
}

// With no file in the current directory, the lookup reaches $XDG_CONFIG_HOME/velm, where a
// lower-case velm.cfg is found; once VELM.CFG exists in the current directory, it wins.
TEST_F(ConfigurationFile, FoundInTheUserConfigurationDirectory) {
  WriteFile("xdg/velm/velm.cfg", "DEFAULT=lzh\n");
  ReadConfiguration(t.run);
  EXPECT_EQ("LZH", t.run.configured.targetExtension);

  TestRun u;
  WriteFile("VELM.CFG", "DEFAULT=zip\n");
  ReadConfiguration(u.run);
  EXPECT_EQ("ZIP", u.run.configured.targetExtension) << "the current directory comes first";
}

// The file under ../rel would give LZH if a relative XDG_CONFIG_HOME were used; reading ARJ shows
// the lookup passed on to $HOME/.config/velm.
TEST_F(ConfigurationFile, RelativeUserConfigurationDirectoryIsIgnored) {
  WriteFile("rel/velm/VELM.CFG", "DEFAULT=lzh\n");
  ASSERT_EQ(0, MakeDirectory("cwd"));
  std::filesystem::current_path("cwd");
  setenv("XDG_CONFIG_HOME", "../rel", 1);
  setenv("HOME", (dir.path() + "/home").c_str(), 1);
  WriteFile(dir.path() + "/home/.config/velm/VELM.CFG", "DEFAULT=arj\n");
  ReadConfiguration(t.run);
  EXPECT_EQ("ARJ", t.run.configured.targetExtension);
}

TEST_F(ConfigurationFile, MissingIsFatalWithExitCodeThree) {
  // Stays empty when nothing is thrown, so the check below fails instead of matching some default.
  std::optional<ExitCode> code;
  try {
    ReadConfiguration(t.run);
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  EXPECT_EQ(ExitCode::noConfiguration, code);
  bool shown = false;
  // Every row from 1 to 25 is searched, since the test does not fix where the message lands.
  for (int row = 1; row <= 25; ++row) {
    if (t.screen.RowText(row).find("Configuration file not found.") != std::string::npos) {
      shown = true;
    }
  }
  EXPECT_TRUE(shown);
}

}  // namespace
