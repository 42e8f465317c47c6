// Which archives a run takes: specifications, /R, list files, the age limit,
// and the messages for specifications that cannot be used.

#include <sys/stat.h>

#include "velm_fixture.h"

namespace e2e {
namespace {

using SelectionTest = VelmTest;

// With /R the archive folder's own archives are taken first, then each subfolder in full before
// its sibling. The test takes each name's first place on the screen and requires a1, b2, c3, d4 in
// that order, so c3 in one/deeper must come before d4 in two.
TEST_F(SelectionTest, RecursionWalksTheTreeDepthFirst) {
  Pack(Arc("a1.zip"), SomeFiles());
  Pack(Arc("one/b2.zip"), SomeFiles());
  Pack(Arc("one/deeper/c3.zip"), SomeFiles());
  Pack(Arc("two/d4.zip"), SomeFiles());
  Pack(Arc(".dot/e5.zip"), SomeFiles());

  VelmResult r = Velm({"/R", "/EARJ", arcDir_ + "/*.zip"});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  // Four, not five: e5.zip lies under .dot and is never reached.
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Converted: ", 4))) << r.screen;
  size_t last = 0;
  for (const char* name : {"a1.zip", "b2.zip", "c3.zip", "d4.zip"}) {
    const size_t at = r.screen.find(name);
    ASSERT_NE(std::string::npos, at) << name << "\n" << r.screen;
    EXPECT_LT(last, at) << name << " out of order\n" << r.screen;
    last = at;
  }
  // Each converted archive stays beside its source, in the same subfolder, and holds the same
  // files.
  for (const char* name : {"a1.arj", "one/b2.arj", "one/deeper/c3.arj", "two/d4.arj"})
    EXPECT_EQ(SomeFiles(), Unpack(Arc(name))) << name;
  // Directories whose names begin with a full stop are not entered.
  EXPECT_TRUE(fs::exists(Arc(".dot/e5.zip")));
  ExpectNoLeftovers();
}

// Without /R only the named folder is searched, so sub/below.zip stays a ZIP while top.zip becomes
// top.arj.
TEST_F(SelectionTest, WithoutRecursionSubdirectoriesAreLeftAlone) {
  Pack(Arc("top.zip"), SomeFiles());
  Pack(Arc("sub/below.zip"), SomeFiles());

  VelmResult r = Velm({"/EARJ", arcDir_ + "/*.zip"});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_TRUE(fs::exists(Arc("top.arj")));
  EXPECT_TRUE(fs::exists(Arc("sub/below.zip")));
}

// first.zip and second.lzh come from the list and third.zip from the command line. The missing
// list and the folder are each reported, while /dev/stdin gives no message.
TEST_F(SelectionTest, ListFileNamesTheSpecifications) {
  Pack(Arc("first.zip"), SomeFiles());
  Pack(Arc("second.lzh"), SomeFiles());
  Pack(Arc("third.zip"), SomeFiles());
  // An empty line in the middle, and no line end after the last line.
  WriteFile(root_ + "/list.txt", Arc("first.zip") + "\n\n" + Arc("second.lzh"));

  // A folder is no list; standard input (the null device here) is an empty one.
  VelmResult r = Velm({"/EARJ", "@" + root_ + "/list.txt", "@" + root_ + "/missing.txt",
                       "@" + cfgDir_, "@/dev/stdin", Arc("third.zip")});

  // Lists that cannot be read are work asked for and not done.
  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("Unable to open list file " + root_ + "/missing.txt"))
      << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("Unable to open list file " + cfgDir_)) << r.screen;
  EXPECT_EQ(std::string::npos, r.screen.find("Unable to open list file /dev/stdin")) << r.screen;
  // All three are converted even though two lists failed. The exit code of 2 comes only from the
  // unreadable lists.
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Converted: ", 3))) << r.screen;
  // Comparing whole vectors checks that the folder holds these three ARJ archives and nothing
  // else, so every source was replaced.
  EXPECT_EQ((std::vector<std::string>{"first.arj", "second.arj", "third.arj"}),
            ListDirectory(arcDir_));
}

TEST_F(SelectionTest, AgeLimitSkipsOldArchivesUnlessIgnored) {
  Pack(Arc("new.zip"), SomeFiles());
  Pack(Arc("old.zip"), SomeFiles());
  // old.zip's modification time is set far back with touch, so AGE=30 in the configuration makes
  // the first run skip it.
  ASSERT_EQ(0, RunShell("touch -d 2001-02-03 " + ShellQuote(Arc("old.zip"))));
  const std::string config = BundledConfig("AGE=30\n");

  VelmResult aged = Velm({"/EARJ", arcDir_ + "/*.zip"}, config);

  EXPECT_EQ(0, aged.exitCode) << aged.screen;
  EXPECT_NE(std::string::npos, aged.screen.find(SummaryLine("Converted: ", 1))) << aged.screen;
  // The skipped archive is counted under "Age skip:" and left as a ZIP beside new.arj.
  EXPECT_NE(std::string::npos, aged.screen.find(SummaryLine("Age skip:  ", 1))) << aged.screen;
  EXPECT_EQ((std::vector<std::string>{"new.arj", "old.zip"}), ListDirectory(arcDir_));

  // /I makes the run ignore the age limit, so the second run also converts old.zip.
  VelmResult ignored = Velm({"/EARJ", "/I", arcDir_ + "/*.zip"}, config);

  EXPECT_EQ(0, ignored.exitCode) << ignored.screen;
  EXPECT_EQ((std::vector<std::string>{"new.arj", "old.arj"}), ListDirectory(arcDir_));
}

// One parameterised case: name is the instance suffix, message a substring the screen must
// contain, and exitCode the expected status.
struct MessageCase {
  const char* name;
  std::vector<std::string> args;  ///< "@" stands for the archive folder
  const char* message;
  int exitCode;
};

class MessageTest : public VelmTest, public ::testing::WithParamInterface<MessageCase> {};

// Every case must print its message and leave the archive folder exactly as it was read before the
// run.
TEST_P(MessageTest, ReportsAndLosesNothing) {
  const MessageCase& c = GetParam();
  Pack(Arc("a.zip"), SomeFiles());
  Pack(Arc("b.lzh"), SomeFiles());
  const Files before = ReadTree(arcDir_);
  std::vector<std::string> args;
  for (const std::string& a : c.args) {
    const size_t at = a.rfind('@');
    args.push_back(at == std::string::npos ? a : a.substr(0, at) + arcDir_ + a.substr(at + 1));
  }
  // The bundled configuration without its LZH unpacker.
  std::string config;
  // Copies BundledConfig() line by line and drops each line starting with "UNARC=LZH", so *.lzh
  // has no unpacker. A last line without a line end still gets one.
  for (size_t start = 0, end; start < BundledConfig().size(); start = end + 1) {
    const std::string all = BundledConfig();
    end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(start, end - start);
    if (line.rfind("UNARC=LZH", 0) != 0) config += line + "\n";
  }

  VelmResult r = Velm(args, config);

  EXPECT_EQ(c.exitCode, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(c.message)) << r.screen;
  EXPECT_EQ(before, ReadTree(arcDir_));
  ExpectNoLeftovers();
}

// Status codes: 0 when nothing matches, when no extension is given, or when the source type is not
// configured. 4 when the target type is not configured, and 2 when a named file or list is
// missing. The lambda names each instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Specifications, MessageTest,
    ::testing::Values(
        MessageCase{"NothingMatches", {"/EARJ", "@/*.arj"}, "No matching files found.", 0},
        MessageCase{"NoExtension", {"/EARJ", "@/a"}, "No extension given for ", 0},
        MessageCase{
            "TypeNotConfigured", {"/EARJ", "@/*.lzh"}, "Not configured for LZH type archives.", 0},
        MessageCase{"TargetNotConfigured",
                    {"/EXYZ", "@/*.zip"},
                    "Not configured to convert to XYZ type archives.",
                    4},
        // Work that was asked for by name and not done is a failure to report.
        MessageCase{"NamedFileMissing", {"/EARJ", "@/missing.zip"}, "File not found: ", 2},
        MessageCase{
            "ListFileMissing", {"/EARJ", "@@/missing.txt"}, "Unable to open list file ", 2}),
    [](const auto& test) { return std::string(test.param.name); });

// Every bad line gets its own message and the run still converts a.zip with status 0.
// "NESTED=maybe" is reported in upper case as NESTEDARC=MAYBE.
TEST_F(SelectionTest, BadConfigurationLinesAreReportedAndTheRunGoesOn) {
  Pack(Arc("a.zip"), SomeFiles());
  const std::string bad =
      "REM a DOS habit\n"
      "ARC =ZIP zip -r %1 .\n"
      "AGE=soon\n"
      "NESTED=maybe\n"
      "NESTEDSFX=perhaps\n"
      "SFX=ZIP nowhere PK\n"
      "BADDIR=" + root_ + "/no such dir\n";

  VelmResult r = Velm({"/EARJ", Arc("a.zip")}, BundledConfig(bad));

  EXPECT_EQ(0, r.exitCode) << r.screen;
  for (const std::string& message :
       {std::string("Unknown command in configuration file: \"REM a DOS habit\" - Ignored"),
        std::string("Unknown command in configuration file: \"ARC =ZIP zip -r %1 .\" - Ignored"),
        std::string("Invalid options specified: NESTEDARC=MAYBE"),
        std::string("Syntax error:  NESTEDSFX=perhaps"), std::string("Syntax error:  SFX=ZIP nowhere PK"),
        std::string("Invalid BAD directory specified: " + root_ + "/no such dir")})
    EXPECT_NE(std::string::npos, r.screen.find(message)) << message << "\n" << r.screen;
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.arj")));
}

// Skipped when a system-wide VELM.CFG exists, because that one would be found. Without any
// configuration the status is 3 and no archive is touched.
TEST_F(SelectionTest, MissingConfigurationIsFatal) {
  if (fs::exists("/etc/velm/VELM.CFG")) GTEST_SKIP() << "a system-wide VELM.CFG is installed";
  Pack(Arc("a.zip"), SomeFiles());
  const Files before = ReadTree(arcDir_);

  VelmResult r = VelmWithoutConfig({"/EARJ", arcDir_ + "/*.zip"});

  EXPECT_EQ(3, r.exitCode) << r.screen;
  // A first run says where to put one.
  EXPECT_NE(std::string::npos,
            r.screen.find("Configuration file not found.\nPut a VELM.CFG (velm's examples hold "
                          "one) in one of: $VELM, the current directory, " +
                          fs::path(BuiltProgram("velm")).parent_path().string() +
                          ", $PATH, ~/.config/velm, "))
      << r.screen;
  EXPECT_EQ(before, ReadTree(arcDir_));
}

TEST_F(SelectionTest, ConfigurationIsFoundInTheCurrentDirectory) {
  Pack(Arc("a.zip"), SomeFiles());
  WriteFile(root_ + "/VELM.CFG", BundledConfig());
  // $VELM points at a path that does not exist, so the run can only succeed through the copy
  // written into root_.
  env_["VELM"] = root_ + "/nowhere";

  VelmResult r = VelmWithoutConfig({"/EARJ", Arc("a.zip")});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_TRUE(fs::exists(Arc("a.arj")));
}

}  // namespace
}  // namespace e2e
