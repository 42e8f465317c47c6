// The plain transcript as cron, CI and `2>&1` see it: whole progress lines,
// a child's messages on marked lines of their own, long names whole, every
// message once, the directories of /R, and a word when a signal stopped it.

#include <signal.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "velm_fixture.h"

namespace e2e {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Lines that begin with `prefix` and hold `text`.
size_t LinesWith(const std::string& out, const std::string& prefix, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : Lines(out)) {
    count += line.rfind(prefix, 0) == 0 && line.find(text) != std::string::npos;
  }
  return count;
}

class TranscriptTest : public VelmTest {
 protected:
  TranscriptTest() {
    // An unpacker that talks on both outputs and fails on a bad archive.
    WriteFile(cfgDir_ + "/chattyunzip",
              "#!/bin/sh\n"
              "echo 'chatty: looking' >&2\n"
              "unzip -o -qq \"$@\" && exit 0\n"
              "printf 'chatty: no archive\\nchatty: giving up\\n' >&2\n"
              "exit 9\n");
    fs::permissions(cfgDir_ + "/chattyunzip", fs::perms::owner_all);
    config_ = "UNARC=ZIP " + cfgDir_ + "/chattyunzip %1\nARC=7Z 7zz a -t7z -sae -bso0 -bsp0 %1\n" +
              "DEFAULT=7Z\nSWITCH=/Y-\n";
  }

  // A ZIP whose list reads well and whose first member's data is damaged:
  // the unpacker meets the damage.
  void WriteDamagedZip(const std::string& path) {
    Pack(path, SomeFiles());
    std::string bytes = ReadFile(path);
    const size_t data = 30 + static_cast<unsigned char>(bytes[26]) +
                        static_cast<unsigned char>(bytes[28]);
    bytes[data + 2] = static_cast<char>(bytes[data + 2] ^ 0x55);
    WriteFile(path, bytes);
  }

  // velm with standard output and standard error on one file, as `2>&1`.
  std::string VelmTogether(const std::string& arguments) {
    WriteFile(cfgDir_ + "/VELM.CFG", config_);
    std::string output;
    std::string env;
    for (const auto& [name, value] : env_) env += name + "=" + ShellQuote(value) + " ";
    RunShell("cd " + ShellQuote(arcDir_) + " && env -i " + env + "VELMLOG= " +
                 ShellQuote(BuiltProgram("velm")) + " " + arguments + " </dev/null 2>&1",
             &output);
    return output;
  }

  std::string config_;
};

TEST_F(TranscriptTest, ProgressLinesAreWholeAndChildLinesMarked) {
  Pack(Arc("good.zip"), SomeFiles());
  Pack(Arc("a_really_long_archive_name_for_the_screen_test_2024.zip"), SomeFiles());
  WriteDamagedZip(Arc("corrupt.zip"));
  const std::string out = VelmTogether("/L- '*.zip'");
  const std::regex progress("^  .+  ==>  .+  -- .+$");
  int progressLines = 0, childLines = 0;
  for (const std::string& line : Lines(out)) {
    if (line.rfind("    | ", 0) == 0) {
      ++childLines;
      continue;
    }
    if (line.find("==>") == std::string::npos) continue;
    EXPECT_TRUE(std::regex_match(line, progress)) << line << "\n" << out;
    ++progressLines;
  }
  EXPECT_EQ(3, progressLines) << out;
  EXPECT_GE(childLines, 5) << out;  // "looking" three times, the failure's lines
  EXPECT_NE(std::string::npos,
            out.find("  a_really_long_archive_name_for_the_screen_test_2024.zip  ==>  "
                     "a_really_long_archive_name_for_the_screen_test_2024.7z  -- Converted\n"))
      << out;
  EXPECT_NE(std::string::npos, out.find("-- Archive is corrupt.\n    | chatty: looking\n")) << out;
  EXPECT_NE(std::string::npos, out.find("    | chatty: no archive\n    | chatty: giving up\n"))
      << out;
  EXPECT_NE(std::string::npos,
            out.find("Not converted:\n  archive is corrupt: 1\n    corrupt.zip  -- kept as "
                     "corrupt.z!p\n"))
      << out;
}

TEST_F(TranscriptTest, EveryMessageAppearsOnceWithStandardErrorOnStandardOutput) {
  WriteFile(Arc("corrupt.zip"), "not a zip");
  const std::string out = VelmTogether("/L '*.zip' missing.arj");
  EXPECT_EQ(1u, Count(out, "Not configured for ARJ type archives.")) << out;
  EXPECT_EQ(1u, Count(out, "corrupt.zip is corrupt.")) << out;
}

TEST_F(TranscriptTest, RecursionNamesEachDirectoryWithArchives) {
  Pack(Arc("top.zip"), SomeFiles());
  Pack(Arc("one/inner.zip"), SomeFiles());
  fs::create_directories(Arc("empty/deeper"));
  Pack(Arc("two/three/deep.zip"), SomeFiles());
  const std::string out = VelmTogether("/L- /R '*.zip'");
  EXPECT_NE(std::string::npos, out.find(arcDir_ + "\n  top.zip")) << out;
  EXPECT_NE(std::string::npos, out.find("\n\n" + Arc("one") + "\n  inner.zip")) << out;
  EXPECT_NE(std::string::npos, out.find("\n\n" + Arc("two/three") + "\n  deep.zip")) << out;
  EXPECT_EQ(std::string::npos, out.find("empty")) << out;
  EXPECT_EQ(std::string::npos, out.find("\n\n\n\n")) << out;  // no blank lines for empty ones
}

// With workers, lines come in the order the archives finish; with a heading
// met again, lines of two directories would look alike. Either way each line
// names its archive by its path, and grep finds one line per archive.
TEST_F(TranscriptTest, LinesCarryTheirPlaceWhenHeadingsWouldNotDo) {
  struct Case {
    const char* what;
    const char* arguments;
  };
  for (const Case& c : {Case{"four workers", "/R /J4 '*.zip'"},
                        Case{"a tree walked twice", "/R 'a*.zip' 'b*.zip'"}}) {
    SCOPED_TRACE(c.what);
    for (const char* dir : {"one", "two"}) {
      Pack(Arc(std::string(dir) + "/a1.zip"), SomeFiles());
      Pack(Arc(std::string(dir) + "/b1.zip"), SomeFiles());
      WriteFile(Arc(std::string(dir) + "/bad.zip"), "not a zip");
    }
    const std::string out = VelmTogether("/L- /K " + std::string(c.arguments));
    for (const char* dir : {"one", "two"}) {
      const std::string place = std::string("  ") + dir + "/";
      EXPECT_EQ(1u, LinesWith(out, place + "b1.zip ", "-- Converted")) << out;
      EXPECT_EQ(1u, LinesWith(out, place + "bad.zip ", "-- Archive is corrupt.")) << out;
      // No heading is written twice.
      EXPECT_LE(LinesWith(out, Arc(dir), ""), 1u) << out;
    }
    fs::remove_all(Arc("one"));
    fs::remove_all(Arc("two"));
  }
}

// With workers the main process lays their lines out as its own. An unpacker
// prints member names, which an archive chooses: names made to read like a
// worker's events stay what the program printed, on marked lines.
TEST_F(TranscriptTest, AWorkersLinesCannotBeForgedByWhatItsProgramsPrint) {
  const Files forged = {{R"({"event":"line","text":"FORGED LINE"})", "x"},
                        {R"({"event":"outcome","text":"-- FORGED","end":1})", "y"},
                        {"plain.txt", "z"}};
  config_ =
      "UNARC=ZIP unzip -o %1\nARC=7Z 7zz a -t7z -sae -bso0 -bsp0 %1\nDEFAULT=7Z\nSWITCH=/Y-\n";
  for (const char* quiet : {"", "-q "}) {
    SCOPED_TRACE(quiet);
    Pack(Arc("one.zip"), forged);
    Pack(Arc("two.zip"), forged);
    WriteFile(Arc("bad.zip"), "not a zip");
    const std::string out = VelmTogether(std::string(quiet) + "/L- /J2 '*.zip'");
    for (const std::string& line : Lines(out)) {
      if (line.find("FORGED") == std::string::npos) continue;
      EXPECT_EQ(0u, line.rfind("    | ", 0)) << line << "\n" << out;
    }
    const size_t converted = *quiet ? 0 : 1;
    EXPECT_EQ(converted, LinesWith(out, "  one.zip ", "one.7z         -- Converted")) << out;
    EXPECT_EQ(converted, LinesWith(out, "  two.zip ", "two.7z         -- Converted")) << out;
    EXPECT_EQ(1u, LinesWith(out, "  bad.zip ", "-- Archive is corrupt.")) << out;
    EXPECT_EQ(*quiet ? 0u : 2u, LinesWith(out, "    | ", "FORGED LINE")) << out;
    EXPECT_NE(std::string::npos, out.find(SummaryLine("Converted: ", 2))) << out;
    for (const char* name : {"one.7z", "two.7z", "bad.z!p"}) fs::remove(Arc(name));
  }
}

// -q: what cron mails is what needs a look.
TEST_F(TranscriptTest, QuietLeavesOnlyProblemsAndTheSummary) {
  Pack(Arc("good.zip"), SomeFiles());
  Pack(Arc("sub/deeper.zip"), SomeFiles());
  WriteDamagedZip(Arc("sub/corrupt.zip"));
  Pack(Arc("sub/skipme.zip"), SomeFiles());
  WriteFile(cfgDir_ + "/skiphook", "#!/bin/sh\ncase \"$1\" in *skipme.zip) exit 101;; esac\n");
  fs::permissions(cfgDir_ + "/skiphook", fs::perms::owner_all);
  config_ += "PRE=" + cfgDir_ + "/skiphook %1\n";
  const std::string out = VelmTogether("-q /L- /R '*.zip'");
  EXPECT_EQ(std::string::npos, out.find("VELM (tm)")) << out;
  EXPECT_EQ(std::string::npos, out.find(" A+")) << out;
  EXPECT_EQ(std::string::npos, out.find("-- Converted")) << out;
  EXPECT_EQ(0u, LinesWith(out, Arc("sub"), "")) << out;  // no headings
  EXPECT_EQ(1u, Count(out, "chatty: looking")) << out;   // the failure's alone
  EXPECT_EQ(1u, LinesWith(out, "  sub/corrupt.zip ", "-- Archive is corrupt.")) << out;
  EXPECT_NE(std::string::npos, out.find("-- Archive is corrupt.\n    | chatty: looking\n")) << out;
  // Like every other line, the skipped archive's names its place.
  EXPECT_NE(std::string::npos, out.find("\nsub/skipme.zip skipped\n")) << out;
  EXPECT_NE(std::string::npos, out.find(SummaryLine("Converted: ", 2))) << out;
  EXPECT_NE(std::string::npos,
            out.find("Not converted:\n  archive is corrupt: 1\n    sub/corrupt.zip  -- "))
      << out;
  // The transcript ends with the time, not with the blank a screen leaves.
  const std::vector<std::string> lines = Lines(out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(0u, lines.back().rfind("Time:", 0)) << out;
}

// Where a failed original went, in the list, the long log and VELMJSON.
TEST_F(TranscriptTest, TheFailedOriginalsPlaceIsSaid) {
  struct Case {
    const char* what;
    std::string extra;  ///< configuration lines
    std::string where;  ///< as the list and the log say it
    std::string now;    ///< where it is
  };
  const std::string bad = root_ + "/bad";
  fs::create_directories(bad);
  const Case cases[] = {
      {"kept beside", "", "kept as corrupt.z!p", Arc("corrupt.z!p")},
      {"moved to BAD", "BADDIR=" + bad + "\n", "moved to " + bad + "/corrupt.zip",
       bad + "/corrupt.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An earlier failed copy would keep the new failure under its own name.
    fs::remove(Arc("corrupt.z!p"));
    WriteFile(Arc("corrupt.zip"), "not a zip");
    const std::string json = root_ + "/outcomes.json";
    env_["VELMJSON"] = json;
    config_ += c.extra;
    // The long log goes to standard output, here with the transcript.
    const std::string out = VelmTogether("/L '*.zip'");
    EXPECT_TRUE(fs::exists(c.now)) << c.now;
    EXPECT_NE(
        std::string::npos,
        out.find("Not converted:\n  archive is corrupt: 1\n    corrupt.zip  -- " + c.where + "\n"))
        << out;
    EXPECT_NE(std::string::npos, out.find("\n   " + c.where + "\n")) << out;
    const std::string records = ReadFile(json);
    EXPECT_NE(std::string::npos, records.find("\"now\":\"" + c.now + "\"")) << records;
    fs::remove(json);
  }
}

TEST_F(TranscriptTest, ARunStoppedBySigtermSaysSo) {
  const std::string started = root_ + "/started";
  WriteFile(cfgDir_ + "/slowunzip", "#!/bin/sh\ntouch " + ShellQuote(started) + "\nsleep 30\n");
  fs::permissions(cfgDir_ + "/slowunzip", fs::perms::owner_all);
  Pack(Arc("a.zip"), SomeFiles());
  whileRunning_ = [&started](pid_t pid) {
    for (int i = 0; i < 600 && !fs::exists(started); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGTERM);
  };
  const VelmResult result = Velm({Arc("*.zip")}, "UNARC=ZIP " + cfgDir_ + "/slowunzip %1\n" +
                                                     "ARC=7Z 7zz a -bso0 -bsp0 %1\nDEFAULT=7Z\n");
  EXPECT_EQ(128 + SIGTERM, result.exitCode);
  EXPECT_NE(std::string::npos,
            result.screen.find("  a.zip              ==>  a.7z           -- Stopped\n"
                               "Run stopped by SIGTERM.\n"))
      << result.screen;
  ExpectNoLeftovers();
}

}  // namespace
}  // namespace e2e
