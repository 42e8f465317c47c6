/*
 * Tests switch handling. ParseSwitches upper-cases a text, applies /E, /D, /J and the flag
 * switches, and cuts them out. ApplyCommandLine joins the arguments made only of switches, parses
 * them and returns the other arguments plus what was left. ShowSwitches writes the flag row on
 * screen row 6 and to the transcript. Further tests pin the log level to 1 or 2 after each parse,
 * and show VELM.CRC loaded and appended each time a text is parsed while /Y is on.
 */
#include "velm/config/switches.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/integrity/checksum_file.h"
#include "common/integrity/crc32.h"
#include "test_util.h"
#include "velm/config/config_file.h"
#include "platform/worker_process.h"
#include "velm/config/test_run.h"

namespace {

using Check = std::function<void(const ::Run&)>;

// A switch text, what ParseSwitches must leave of it, and checks on the run afterwards.
struct SwitchCase {
  const char* text;
  const char* left;  ///< what ParseSwitches leaves in the text
  Check check;
};

TEST(ParseSwitches, AppliesAndCutsSwitches) {
  // Worked cases: the text is upper-cased first, so /ezip sets ZIP, and /EZIPX keeps three
  // letters. /E with nothing before the next slash leaves the ARJ set below. /D eats the one
  // character after it, whatever it is: /D /R loses the blank and /R still applies, while /D/R
  // loses the slash and leaves R. Only the first /A is cut, and a sign counts only right after the
  // letter. /J100 and longer digit runs are refused, leaving jobs at 1.
  const SwitchCase cases[] = {
      {"/ezip", "", [](const ::Run& r) { EXPECT_EQ("ZIP", r.configured.targetExtension); }},
      {"/EZIPX", "", [](const ::Run& r) { EXPECT_EQ("ZIP", r.configured.targetExtension); }},
      {"/E/R", "",
       [](const ::Run& r) {
         EXPECT_EQ("ARJ", r.configured.targetExtension);
         EXPECT_TRUE(r.configured.recurse);
       }},
      {"/E", "", [](const ::Run& r) { EXPECT_EQ("ARJ", r.configured.targetExtension); }},
      {"/DL", "", [](const ::Run& r) { EXPECT_EQ(DateStampMode::latest, r.configured.dateStamp); }},
      {"/do", "", [](const ::Run& r) { EXPECT_EQ(DateStampMode::original, r.configured.dateStamp); }},
      {"/DX", "", [](const ::Run& r) { EXPECT_EQ(DateStampMode::current, r.configured.dateStamp); }},
      {"A.ZIP /D", "A.ZIP ",
       [](const ::Run& r) { EXPECT_EQ(DateStampMode::current, r.configured.dateStamp); }},
      {"/D /R", "",
       [](const ::Run& r) {
         EXPECT_EQ(DateStampMode::current, r.configured.dateStamp);
         EXPECT_TRUE(r.configured.recurse);
       }},
      {"/D/R", "R",
       [](const ::Run& r) {
         EXPECT_EQ(DateStampMode::current, r.configured.dateStamp);
         EXPECT_FALSE(r.configured.recurse);
       }},
      {"/A- /A+", " /A+", [](const ::Run& r) { EXPECT_FALSE(r.configured.flagAttributes); }},
      {"*.zip/R", "*.ZIP", [](const ::Run& r) { EXPECT_TRUE(r.configured.recurse); }},
      {"/R +", " +", [](const ::Run& r) { EXPECT_TRUE(r.configured.recurse); }},
      {"/m-/n-/z-", "",
       [](const ::Run& r) {
         EXPECT_FALSE(r.configured.useExtendedMemory);
         EXPECT_FALSE(r.configured.convertNested);
         EXPECT_FALSE(r.configured.redirect);
       }},
      {"/Q /B", "/Q ", [](const ::Run& r) { EXPECT_TRUE(r.configured.allowSubdirectories); }},
      {"/T/T-", "/T-", [](const ::Run& r) { EXPECT_TRUE(r.configured.testOnly); }},
      {"/J4", "", [](const ::Run& r) { EXPECT_EQ(4, r.configured.jobs); }},
      {"/j12/R", "", [](const ::Run& r) {
         EXPECT_EQ(12, r.configured.jobs);
         EXPECT_TRUE(r.configured.recurse);
       }},
      {"/J", "", [](const ::Run& r) { EXPECT_EQ(ProcessorCount(), r.configured.jobs); }},
      {"/J0", "", [](const ::Run& r) { EXPECT_EQ(ProcessorCount(), r.configured.jobs); }},
      {"/J100", "", [](const ::Run& r) { EXPECT_EQ(1, r.configured.jobs); }},
      {"/J99999999999", "", [](const ::Run& r) { EXPECT_EQ(1, r.configured.jobs); }},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.text);
    TestRun t;
    // Set beforehand, so a case whose /E gives no extension shows ARJ untouched.
    t.run.configured.targetExtension = "ARJ";
    std::string text = c.text;
    ParseSwitches(t.run, text);
    EXPECT_EQ(c.left, text);
    c.check(t.run);
  }
}

TEST(ParseSwitches, EveryRunLeavesLogLevelOneOrTwo) {
  TestRun t;
  // 0 is not a level ParseSwitches leaves: /L off maps to 1.
  t.run.report.logLevel = 0;
  std::string text = "A.ZIP";
  ParseSwitches(t.run, text);
  EXPECT_EQ(1, t.run.report.logLevel);

  // The SWITCH= configuration line turns on the long form, level 2.
  ApplyConfigurationLine(t.run, "SWITCH=/L+");
  EXPECT_EQ(2, t.run.report.logLevel);
  text = "B.ZIP";
  ParseSwitches(t.run, text);
  EXPECT_EQ(2, t.run.report.logLevel) << "a text without /L keeps the long form";

  // /L- on the command line brings the level back to 1.
  ApplyCommandLine(t.run, {"/L-", "a.zip"});
  EXPECT_EQ(1, t.run.report.logLevel);
}

/// A VELM.CRC with one entry, as the builder writes it.
void WriteChecksumFile(const std::string& path) {
  // Byte 0 is 5, the count of name letters copied after it. The entry is scrambled, then its
  // CRC-32 (preset to all ones, result inverted) is written low byte first ahead of it.
  CrcEntry entry{};
  entry[0] = 5;
  const char name[] = "UNZIP";
  for (int i = 0; i < 5; ++i) entry[1 + i] = static_cast<uint8_t>(name[i]);
  entry[13] = 0x12;
  Scrambler scrambler;
  ScrambleEntry(entry, scrambler);
  const uint32_t check = ~Crc32Update(0xFFFFFFFFu, entry.data(), entry.size());
  std::string image;
  for (int i = 0; i < 4; ++i) image += static_cast<char>((check >> (8 * i)) & 0xFF);
  image.append(reinterpret_cast<const char*>(entry.data()), entry.size());
  WriteFile(path, image);
}

TEST(ParseSwitches, LoadsTheChecksumFileOncePerTextWhileYIsOn) {
  ScopedTempDir dir;
  WriteChecksumFile("VELM.CRC");
  TestRun t;
  t.run.configured.verifyCrc = true;
  // verifyCrc is on, so parsing this line loads the file once.
  ApplyConfigurationLine(t.run, "SWITCH=/R");
  ASSERT_EQ(1u, t.run.checksums.nodes.size());
  EXPECT_EQ("UNZIP", t.run.checksums.nodes[0].name);

  // /Y- clears verifyCrc during parsing, before the load step checks it.
  ApplyCommandLine(t.run, {"/Y-", "a.zip"});
  EXPECT_FALSE(t.run.configured.verifyCrc);
  EXPECT_EQ(1u, t.run.checksums.nodes.size()) << "/Y- must not load again";

  ApplyCommandLine(t.run, {"/Y", "a.zip"});
  EXPECT_EQ(2u, t.run.checksums.nodes.size()) << "each load appends";
}

// Command-line arguments, the specifications ApplyCommandLine must return in order, and checks on
// the run.
struct CommandLineCase {
  std::vector<std::string> arguments;
  std::vector<std::string> specs;
  Check check;
};

TEST(ApplyCommandLine, SplitsSwitchArgumentsFromSpecifications) {
  const CommandLineCase cases[] = {
      {{"/tmp/in dir/*.zip", "/R", "/Ezip"},
       {"/tmp/in dir/*.zip"},
       [](const ::Run& r) {
         EXPECT_TRUE(r.configured.recurse);
         EXPECT_EQ("ZIP", r.configured.targetExtension);
       }},
      {{"/R/T-"},
       {},
       [](const ::Run& r) {
         EXPECT_TRUE(r.configured.recurse);
         EXPECT_FALSE(r.configured.testOnly);
       }},
      // A root path must not read as /T, /M and so on.
      {{"/tmp/x.zip", "/mnt/Old Files/A.ZIP"},
       {"/tmp/x.zip", "/mnt/Old Files/A.ZIP"},
       [](const ::Run& r) {
         EXPECT_TRUE(r.configured.testOnly);
         EXPECT_TRUE(r.configured.useExtendedMemory);
       }},
      {{"/A-", "a.zip", "/A+"},
       {"a.zip", "/A+"},
       [](const ::Run& r) { EXPECT_FALSE(r.configured.flagAttributes); }},
      {{"/D", "/R"},
       {},
       [](const ::Run& r) {
         EXPECT_EQ(DateStampMode::current, r.configured.dateStamp);
         EXPECT_TRUE(r.configured.recurse);
       }},
      {{"/dl", "x.lzh"},
       {"x.lzh"},
       [](const ::Run& r) { EXPECT_EQ(DateStampMode::latest, r.configured.dateStamp); }},
      {{"/Ezip x", "/Q", "/r/", "it's; $(rm -rf) `x`.zip"},
       {"/Ezip x", "/Q", "/r/", "it's; $(rm -rf) `x`.zip"},
       [](const ::Run& r) {
         EXPECT_EQ("", r.configured.targetExtension);
         EXPECT_FALSE(r.configured.recurse);
       }},
      {{"Mixed Case.Zip", "/k+", "/f"},
       {"Mixed Case.Zip"},
       [](const ::Run& r) {
         EXPECT_TRUE(r.configured.keepOriginal);
         EXPECT_TRUE(r.configured.listConverted);
       }},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    TestRun t;
    // Starts true, so each case shows whether /T was applied or left alone.
    t.run.configured.testOnly = true;
    EXPECT_EQ(c.specs, ApplyCommandLine(t.run, c.arguments));
    c.check(t.run);
  }
}

TEST(ApplyCommandLine, NoArgumentsAppliesNothing) {
  TestRun t;
  t.run.report.logLevel = 0;
  // With no arguments ParseSwitches is never called, so the level keeps its 0 instead of becoming
  // 1.
  EXPECT_TRUE(ApplyCommandLine(t.run, {}).empty());
  EXPECT_EQ(0, t.run.report.logLevel);
}

TEST(ShowSwitches, WritesRowSixWithTheOnEntriesBright) {
  TestRun t;
  ShowSwitches(t.run);
  // A fresh TestRun's values, in kFlagSwitches order.
  const std::string defaults = "A+ B- C- F- I- K- L- M+ N+ O- P- R- S- T- V- X- Y- Z+";
  // The first entry is written at column 2, so the row text starts with a blank; the transcript
  // line has none.
  EXPECT_EQ(" " + defaults, t.screen.RowText(6).substr(0, defaults.size() + 1));
  // On entries use attribute 15, and off entries and blanks use 7: A+ fills columns 2-3, the blank
  // 4, B- 5-6.
  EXPECT_EQ(15, t.screen.At(2, 6).attr);  // A+
  EXPECT_EQ(15, t.screen.At(3, 6).attr);
  EXPECT_EQ(7, t.screen.At(4, 6).attr);  // the blank
  EXPECT_EQ(7, t.screen.At(5, 6).attr);  // B-
  EXPECT_EQ(std::vector<std::string>{defaults}, t.screen.lines);

  TestRun u;
  // Level 2 shows as L+, because /L has no settings field.
  u.run.report.logLevel = 2;
  u.run.configured.targetExtension = "ARJ";
  ShowSwitches(u.run);
  EXPECT_NE(std::string::npos, u.screen.RowText(6).find("L+ M+"));
  EXPECT_NE(std::string::npos, u.screen.lines.at(0).find("Z+ Ext=ARJ"));
  // L is the seventh entry, and each entry plus its blank takes 3 columns: 2 + 6 × 3 = 20.
  EXPECT_EQ(15, u.screen.At(2 + 6 * 3, 6).attr);  // L+
}

}  // namespace
