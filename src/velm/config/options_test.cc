#include "velm/config/options.h"

#include <gtest/gtest.h>

namespace {

bool OnlyDashFileExists(const std::string& name) { return name == "-x.zip"; }

struct Case {
  std::vector<std::string> arguments;
  Request request;
  bool dryRun;
  std::vector<std::string> left;  ///< what goes on as switches and specifications
};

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
      {{"-h"}, Request::refused, false, {}},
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

  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"--shard=4/4"}, {"--shard=x"}, {"--shard=1/0"},
                                             {"--shard", "1/2/3"}, {"--shard=01/"}, {"--shard"},
                                             {"--gone="}, {"--html=p.html", "a.zip"}}) {
    const CommandLine refused = ParseCommandLine(bad, OnlyDashFileExists);
    EXPECT_EQ(Request::refused, refused.request) << bad[0];
    EXPECT_NE(std::string::npos,
              UsageText(refused.refused, refused.refusedWhy).find("Usage: velm"));
  }
}

TEST(OptionsTest, RefusedArgumentIsNamedWithTheWayToReachSuchAFile) {
  const CommandLine line = ParseCommandLine({"/R", "-q", "--help"}, OnlyDashFileExists);
  ASSERT_EQ(Request::refused, line.request);
  EXPECT_EQ("-q", line.refused);
  const std::string usage = UsageText(line.refused);
  EXPECT_NE(std::string::npos, usage.find("unknown option -q"));
  EXPECT_NE(std::string::npos, usage.find("./-q or after --"));
}

}  // namespace
