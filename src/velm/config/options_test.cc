/*
 * Tests that ParseCommandLine takes velm's own options out of an argument list, keeps switches and
 * file specifications in order, and refuses lines it cannot apply. It also tests that UsageText
 * for a refused line names the problem. Each case passes OnlyDashFileExists as the existence
 * check, so the test decides whether a dash-led argument is a file, not the disk.
 */
#include "velm/config/options.h"

#include <gtest/gtest.h>

namespace {

// Reports only "-x.zip", "/srv" and "/usr" as existing. So "-x.zip" stays a file specification
// while "-y.zip" needs "--" or "./", and the two directories back the path cases accepted further
// down.
bool OnlyDashFileExists(const std::string& name) {
  return name == "-x.zip" || name == "/srv" || name == "/usr";
}

// One command line, with the request, dry-run flag and leftover arguments that ParseCommandLine
// must produce for it.
struct Case {
  std::vector<std::string> arguments;
  Request request;
  bool dryRun;
  std::vector<std::string> left;  ///< what goes on as switches and specifications
};

// Options may stand anywhere, and "--" ends them, so a later "-n" or "--help" is kept as an
// argument. A refused line stops collecting: "/R" gathered before a lone "-" stays, but nothing
// after "-k" or "--dry-runn" does. Options match whole names only.
TEST(OptionsTest, OptionsAreTakenOutAndTheRestKeptInOrder) {
  const std::vector<Case> cases = {
      {{"/R", "*.zip"}, Request::run, false, {"/R", "*.zip"}},
      {{"--dry-run", "/Y-", "*.ARJ"}, Request::run, true, {"/Y-", "*.ARJ"}},
      {{"/R", "-n", "a.zip"}, Request::run, true, {"/R", "a.zip"}},
      {{"--help", "/R"}, Request::help, false, {"/R"}},
      {{"/T", "--version"}, Request::version, false, {"/T"}},
      {{"-x.zip"}, Request::run, false, {"-x.zip"}},
      {{"--", "-n", "--help", "/R"}, Request::run, false, {"-n", "--help", "/R"}},
      {{"-n", "--", "-y.zip"}, Request::run, true, {"-y.zip"}},
      {{"./-y.zip"}, Request::run, false, {"./-y.zip"}},
      {{"-h"}, Request::help, false, {}},
      {{"-k"}, Request::refused, false, {}},
      {{"/R", "-"}, Request::refused, false, {"/R"}},
      {{"--dry-runn", "a.zip"}, Request::refused, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CommandLine line = ParseCommandLine(c.arguments, OnlyDashFileExists);
    EXPECT_EQ(c.request, line.request);
    EXPECT_EQ(c.dryRun, line.dryRun);
    EXPECT_EQ(c.left, line.arguments);
  }
}

// A bare --programs leaves programsConfig empty, meaning the configuration in use, and after "="
// the rest is taken whole, blanks included. Longer or shorter spellings are refused. Once --help
// is seen, a later --programs sets neither the request nor the configuration.
TEST(OptionsTest, ProgramsListNamesItsConfigurationAfterAnEqualsSign) {
  struct ProgramsCase {
    std::vector<std::string> arguments;
    Request request;
    std::string config;
  };
  const std::vector<ProgramsCase> cases = {
      {{"--programs"}, Request::programs, ""},
      {{"--programs=/etc/velm/VELM.CFG"}, Request::programs, "/etc/velm/VELM.CFG"},
      {{"--programs=my cfg"}, Request::programs, "my cfg"},
      {{"--help", "--programs"}, Request::help, ""},
      {{"--programsx"}, Request::refused, ""},
      {{"--program"}, Request::refused, ""},
  };
  for (const ProgramsCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CommandLine line = ParseCommandLine(c.arguments, OnlyDashFileExists);
    EXPECT_EQ(c.request, line.request);
    EXPECT_EQ(c.config, line.programsConfig);
  }
}

// --gone and --html take their value after "=" or as the next argument, and --gone may repeat.
// With --report, the remaining arguments become outcome files.
TEST(OptionsTest, ShardsHostsAndReportsAreReadWithTheOtherOptions) {
  const CommandLine line = ParseCommandLine(
      {"--shard=2/8", "/R", "--gone=node7", "--gone", "node9", "*.zip"}, OnlyDashFileExists);
  EXPECT_EQ(Request::run, line.request);
  EXPECT_EQ(2u, line.shard.index);
  EXPECT_EQ(8u, line.shard.count);
  EXPECT_EQ((std::vector<std::string>{"node7", "node9"}), line.hostsGone);
  EXPECT_EQ((std::vector<std::string>{"/R", "*.zip"}), line.arguments);

  const CommandLine report =
      ParseCommandLine({"--report", "a.json", "--html", "page.html", "b.json"}, OnlyDashFileExists);
  EXPECT_EQ(Request::report, report.request);
  EXPECT_EQ("page.html", report.html);
  EXPECT_EQ((std::vector<std::string>{"a.json", "b.json"}), report.arguments);

  // Each is refused: K not below N (4/4), a zero count, text that is not K/N, a missing value, an
  // empty host, and --html without --report. Every refusal still yields the usage text.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"--shard=4/4"}, {"--shard=x"}, {"--shard=1/0"},
                                             {"--shard", "1/2/3"}, {"--shard=01/"}, {"--shard"},
                                             {"--gone="}, {"--html=p.html", "a.zip"}}) {
    const CommandLine refused = ParseCommandLine(bad, OnlyDashFileExists);
    EXPECT_EQ(Request::refused, refused.request) << bad[0];
    EXPECT_NE(std::string::npos,
              UsageText(refused).find("Usage: velm"));
  }
}

TEST(OptionsTest, RefusedArgumentIsNamedWithTheWayToReachSuchAFile) {
  // A later --help does not rescue a refused line. The usage text names the argument and the two
  // ways to pass a file whose name starts with "-".
  const CommandLine line = ParseCommandLine({"/R", "-k", "--help"}, OnlyDashFileExists);
  ASSERT_EQ(Request::refused, line.request);
  EXPECT_EQ("-k", line.refused);
  const std::string usage = UsageText(line);
  EXPECT_NE(std::string::npos, usage.find("unknown option -k"));
  EXPECT_NE(std::string::npos, usage.find("./-k or after --"));
}

}  // namespace

namespace {

// Anything that looks like switches but cannot be applied as given is refused
// whole: left behind as a file specification, it let the run go on without it.
TEST(OptionsTest, SwitchesThatCannotBeAppliedAreRefused) {
  // The problem text is compared exactly, and in the usage text the "velm: " line carrying it must
  // be followed directly by the usage line.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"/E", "zip", "a.arj"}, "malformed switch /E (/E needs an extension, as /E7Z)"},
      {{"/E/R", "a.arj"}, "malformed switch /E/R (/E needs an extension, as /E7Z)"},
      {{"/Kk", "a.zip"}, "unknown switch /Kk"},
      {{"/J100", "a.zip"}, "malformed switch /J100 (/J takes at most 99)"},
      {{"/Q", "a.zip"}, "unknown switch /Q"},
      {{"/Dx", "a.zip"}, "malformed switch /Dx (/D takes T, L or O)"},
      {{"/D/R", "a.zip"}, "unknown switch /D/R"},
      {{"/A-", "a.zip", "/a+"}, "switch /A given twice"},
      {{"/E zip", "a.arj"}, "unknown switch /E zip"},
  };
  for (const auto& [arguments, problem] : refused) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const CommandLine line = ParseCommandLine(arguments, OnlyDashFileExists);
    EXPECT_EQ(Request::refused, line.request);
    EXPECT_EQ(problem, line.problem);
    EXPECT_NE(std::string::npos, UsageText(line).find("velm: " + problem + "\nUsage: velm"));
  }
  const std::vector<std::vector<std::string>> accepted = {
      {"/Ezip", "/DL", "/R/T-", "/J99", "a.arj"},
      {"/J", "/D", "a.arj"},
      {"/usr/bin"},          // a path, reported later as one without extension
      {"/srv/files/*.arj"},  // a path whose first name is in the root directory
      {"/nowhere/a.zip"},    // an extension: a file specification
      {"/E7Z", "--help"},
  };
  for (const std::vector<std::string>& arguments : accepted) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    EXPECT_NE(Request::refused, ParseCommandLine(arguments, OnlyDashFileExists).request);
  }
}

}  // namespace
