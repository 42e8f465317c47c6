#include "velm/config/sfx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/signals.h"
#include "test_util.h"
#include "velm/config/test_run.h"
#include "velm/driver/replace.h"
#include "velm/driver/walk.h"

namespace {

struct SfxLineCase {
  const char* value;
  const char* extension;  ///< nullptr: no entry is made
  int32_t offset;
  std::string signature;
  const char* message;  ///< the error shown, for a rejected line
};

TEST(ParseSfxLine, DecodesOffsetAndEscapes) {
  using namespace std::string_literals;
  const SfxLineCase cases[] = {
      {"exe 0 MZ", "EXE", 0, "MZ", ""},
      {"  zip $1E  PK/#/^// ", "ZIP", 30, "PK#^/", ""},
      {"ARJ -2 ^M^m^[^@", "ARJ", -2, "\r\r\x1b\0"s, ""},
      {"ARJ 0 #26##65#B", "ARJ", 0,
       "\x1a"
       "AB",
       ""},
      {"ARJ 0 #300", "ARJ", 0, "\x2c", ""},
      {"LZH 2 a \t b", "LZH", 2, "a \t b", ""},
      {"ZIP 0", "ZIP", 0, "", ""},
      {"ZIP 0 x/", "ZIP", 0, "x/", ""},
      {"ZIP 0 x^", "ZIP", 0, "x^", ""},
      {"ARJ 0 #x#", nullptr, 0, "", "Syntax error:  ARJ 0 #x#"},
      {"ARJ 0 ##", nullptr, 0, "", "Syntax error:  ARJ 0 ##"},
      {"ARJ x MZ", nullptr, 0, "", "Syntax error:  SFX=ARJ x MZ"},
      {"ARJ", nullptr, 0, "", "Syntax error:  SFX=ARJ"},
      {"", nullptr, 0, "", "Syntax error:  SFX="},
      // The fifth letter of a long first word stands in front of the offset.
      {"ZIPPY 0 MZ", nullptr, 0, "", "Syntax error:  SFX=ZIPPY 0 MZ"},
  };
  for (const SfxLineCase& c : cases) {
    SCOPED_TRACE(c.value);
    TestRun t;
    ParseSfxLine(t.run, c.value);
    const Settings& s = t.run.settings;
    if (c.extension == nullptr) {
      EXPECT_TRUE(s.sfxSignatures.empty());
      EXPECT_FALSE(s.sfxConfigured);
      EXPECT_EQ("* ERROR *    " + std::string(c.message) + "\n", t.Shown());
      continue;
    }
    ASSERT_EQ(1u, s.sfxSignatures.size());
    EXPECT_TRUE(s.sfxConfigured);
    EXPECT_EQ(c.extension, s.sfxSignatures[0].extension);
    EXPECT_EQ(c.offset, s.sfxSignatures[0].offset);
    EXPECT_EQ(c.signature, s.sfxSignatures[0].signature);
    EXPECT_EQ("", t.Shown());
  }
}

TEST(SfxKeys, NonSfxAndNestedSfxWords) {
  TestRun t;
  Settings& s = t.run.settings;
  ParseNonSfxLine(t.run, " ignore ");
  EXPECT_TRUE(s.nonSfxIgnore);
  ParseNonSfxLine(t.run, "maybe");
  EXPECT_TRUE(s.nonSfxIgnore);
  ParseNonSfxLine(t.run, "Bad");
  EXPECT_FALSE(s.nonSfxIgnore);

  ParseNestedSfxLine(t.run, "bad");
  EXPECT_TRUE(s.nestedSfx);
  EXPECT_TRUE(s.nestedSfxBad);
  ParseNestedSfxLine(t.run, "off");
  EXPECT_FALSE(s.nestedSfx);
  EXPECT_TRUE(s.nestedSfxBad) << "OFF leaves the BAD flag";
  ParseNestedSfxLine(t.run, "Yes");
  EXPECT_TRUE(s.nestedSfx);
  ParseNestedSfxLine(t.run, "no");
  ParseNestedSfxLine(t.run, "always");
  EXPECT_FALSE(s.nestedSfx);
  EXPECT_EQ(
      "* ERROR *    Syntax error:  NONSFX=maybe\n"
      "* ERROR *    Syntax error:  NESTEDSFX=always\n",
      t.Shown());
}

class IdentifySfxTest : public ::testing::Test {
 protected:
  void Add(const char* line) { ParseSfxLine(t.run, line); }
  ScopedTempDir dir;
  TestRun t;
};

TEST_F(IdentifySfxTest, ComparesAtTheOffsetFirstEntryWins) {
  WriteFile("a.exe", "MZ....PKSFX tail");
  Add("LZH 8 -lh");
  Add("ZIP 6 PKSFX");
  Add("ARJ 6 PK");
  EXPECT_EQ("ZIP", IdentifySfx(t.run, "a.exe"));

  WriteFile("b.exe", "MZ");
  EXPECT_EQ("", IdentifySfx(t.run, "b.exe")) << "shorter than offset plus signature";
  EXPECT_EQ("", IdentifySfx(t.run, "missing.exe"));
}

TEST_F(IdentifySfxTest, OnlyRegularFilesAreRead) {
  Add("ZIP 0");
  ASSERT_EQ(0, RunShell("mkfifo pipe.exe && mkdir dir.exe"));
  EXPECT_EQ("", IdentifySfx(t.run, "pipe.exe")) << "must neither block nor match";
  EXPECT_EQ("", IdentifySfx(t.run, "dir.exe"));
}

TEST_F(IdentifySfxTest, NegativeOffsetNeverMatchesEmptySignatureAlwaysDoes) {
  WriteFile("a.exe", "MZ");
  Add("ZIP -1 M");
  EXPECT_EQ("", IdentifySfx(t.run, "a.exe"));
  Add("ARJ 0");
  EXPECT_EQ("ARJ", IdentifySfx(t.run, "a.exe"));
  WriteFile("empty.exe", "");
  EXPECT_EQ("ARJ", IdentifySfx(t.run, "empty.exe"));
}

TEST_F(IdentifySfxTest, NothingMatchesWithoutSignatures) {
  WriteFile("a.exe", "MZ");
  EXPECT_EQ("", IdentifySfx(t.run, "a.exe"));
}

/// The executable step over real files, with a handler that records what it
/// was handed.
class ExecutableStep : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("in/a.zip", "PK");
    WriteFile("in/b.EXE", "MZ..PKSFX");
    WriteFile("in/c.exe", "MZ..other");
    WriteFile("in/d.Com", "MZ..PKSFX");
    WriteFile("in/e.zip", "PK");
    WriteFile("in/it's a $(x).exe", "MZ");
    ParseSfxLine(t.run, "ZIP 4 PKSFX");
    for (const char* name : {"a.zip", "b.EXE", "c.exe", "d.Com", "e.zip", "it's a $(x).exe"}) {
      DirEntry e;
      e.name = name;
      candidates.push_back(e);
    }
  }
  /// The outcome of the step; the handler fails the archive named `failing`.
  ArchiveOutcome Step(const std::string& failing = "") {
    return HandleCandidates(
        t.run, level, candidates, "in",
        [this, failing](::Run&, const WalkLevel&, const FoundArchive& found) {
          EXPECT_EQ("in", found.dir);
          const std::string& name = found.entry.name;
          handled.push_back(name + (found.sfxType.empty() ? "" : ":" + found.sfxType));
          return ArchiveOutcome{name == failing ? ArchiveResult::corrupt : ArchiveResult::ok, ""};
        });
  }
  WalkLevel level;
  ScopedTempDir dir;
  TestRun t;
  std::vector<DirEntry> candidates;
  std::vector<std::string> handled;
};

TEST_F(ExecutableStep, TopLevelWithXHandsSfxOnAndSetsUnknownAside) {
  level.checkSfx = true;
  // What another worker (/Jn) is packing right now.
  level.target.extension = "ARJ";
  WriteFile("in/$VELMTMP.arj", "a worker's");
  EXPECT_EQ(ArchiveResult::unknownSfx, Step().result);
  EXPECT_EQ((std::vector<std::string>{"a.zip", "b.EXE:ZIP", "d.Com:ZIP", "e.zip"}), handled);
  EXPECT_EQ(ReadFile("in/$VELMTMP.arj"), "a worker's");
  EXPECT_NE(std::string::npos,
            t.Shown().find("* ERROR *    Executable is not a known SFX type: c.exe\n"));
  EXPECT_FALSE(IsRegularFile("in/c.exe")) << "the unknown executable is set aside";
  EXPECT_TRUE(IsRegularFile(FailedName(AbsolutePath("in/c.exe"))));
  EXPECT_NE(std::string::npos, t.Shown().find("known SFX type: it's a $(x).exe\n"));
  EXPECT_TRUE(IsRegularFile(FailedName(AbsolutePath("in/it's a $(x).exe"))));
  EXPECT_EQ(7u, ListDirectory("in").size()) << "nothing is lost";
}

TEST_F(ExecutableStep, NonSfxIgnorePassesUnknownExecutablesOver) {
  level.checkSfx = true;
  t.run.settings.nonSfxIgnore = true;
  EXPECT_EQ(ArchiveResult::ok, Step().result);
  EXPECT_EQ((std::vector<std::string>{"a.zip", "b.EXE:ZIP", "d.Com:ZIP", "e.zip"}), handled);
  EXPECT_EQ("", t.Shown());
  EXPECT_TRUE(IsRegularFile("in/c.exe"));
}

TEST_F(ExecutableStep, WithoutXExecutablesArePassedOver) {
  Step();
  EXPECT_EQ((std::vector<std::string>{"a.zip", "e.zip"}), handled);
  EXPECT_EQ("", t.Shown());
  EXPECT_TRUE(IsRegularFile("in/c.exe"));
}

TEST_F(ExecutableStep, NestedSfxBadStopsTheStep) {
  level.checkSfx = true;
  t.run.settings.nestedSfxBad = true;
  level.depth = 1;
  const ArchiveOutcome outcome = Step();
  EXPECT_EQ((std::vector<std::string>{"a.zip"}), handled);
  EXPECT_EQ(ArchiveResult::nestedSfxFound, outcome.result);
  EXPECT_EQ("b.EXE", outcome.nestedSfxName);
}

TEST_F(ExecutableStep, NestedUnknownIsSilentAndAFailureEndsTheStep) {
  level.checkSfx = true;
  level.depth = 1;
  EXPECT_EQ(ArchiveResult::ok, Step().result);
  EXPECT_EQ((std::vector<std::string>{"a.zip", "b.EXE:ZIP", "d.Com:ZIP", "e.zip"}), handled);
  EXPECT_TRUE(IsRegularFile("in/c.exe"));
  EXPECT_EQ("", t.Shown());

  handled.clear();
  EXPECT_EQ(ArchiveResult::corrupt, Step("a.zip").result);
  EXPECT_EQ((std::vector<std::string>{"a.zip"}), handled);
}

TEST_F(ExecutableStep, EscapeStopsHandingOn) {
  t.run.state.escapePressed = true;
  Step();
  EXPECT_TRUE(handled.empty());
}

TEST_F(ExecutableStep, TerminationEndsTheRunBeforeTheNextArchive) {
  // In a process of its own: the signal flags stay for the whole process.
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        std::raise(SIGTERM);
        try {
          Step();
        } catch (const ProgramExit& exit) {
          _exit(exit.code == 128 + SIGTERM && handled.empty() ? 0 : 1);
        }
        _exit(2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
