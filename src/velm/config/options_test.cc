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

TEST(OptionsTest, RefusedArgumentIsNamedWithTheWayToReachSuchAFile) {
  const CommandLine line = ParseCommandLine({"/R", "-q", "--help"}, OnlyDashFileExists);
  ASSERT_EQ(Request::refused, line.request);
  EXPECT_EQ("-q", line.refused);
  const std::string usage = UsageText(line.refused);
  EXPECT_NE(std::string::npos, usage.find("unknown option -q"));
  EXPECT_NE(std::string::npos, usage.find("./-q or after --"));
}

}  // namespace
