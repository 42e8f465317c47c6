// velm's own options ("-" arguments): a mistyped one is refused before
// anything is touched; a file whose name begins with "-" stays reachable.

#include "velm_fixture.h"

namespace e2e {
namespace {

class CommandLineTest : public VelmTest {};

// An option or a switch that velm does not understand ends the run before
// anything is touched: left behind as a file specification, a switch such as
// "/E zip" let the run convert to the default type and delete the originals.
TEST_F(CommandLineTest, WhatIsNotUnderstoodIsRefusedBeforeAnythingIsTouched) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> lines = {
      {{"-k"}, "velm: unknown option -k"},
      {{"--dry-runn", "/E7Z", "*.zip"}, "velm: unknown option --dry-runn"},
      {{"/Y-", "-x", arcDir_ + "/*.zip"}, "velm: unknown option -x"},
      {{"-"}, "velm: unknown option -"},
      {{"/E", "zip", arcDir_ + "/*.zip"}, "velm: malformed switch /E (/E needs an extension"},
      {{"/Kk", arcDir_ + "/*.zip"}, "velm: unknown switch /Kk"},
      {{"/J100", arcDir_ + "/*.zip"}, "velm: malformed switch /J100"},
      {{"/Q", arcDir_ + "/*.zip"}, "velm: unknown switch /Q"},
      {{"/Dx", arcDir_ + "/*.zip"}, "velm: malformed switch /Dx (/D takes T, L or O)"},
      {{"/K-", arcDir_ + "/*.zip", "/K+"}, "velm: switch /K given twice"},
  };
  Pack(Arc("a.zip"), SomeFiles());
  const Files before = ReadTree(arcDir_);
  for (const auto& [args, message] : lines) {
    SCOPED_TRACE(::testing::PrintToString(args));

    VelmResult r = Velm(args);

    EXPECT_EQ(8, r.exitCode) << r.screen;
    EXPECT_EQ(0u, r.screen.find(message)) << r.screen;
    EXPECT_NE(std::string::npos, r.screen.find("Usage: velm")) << r.screen;
    EXPECT_EQ("", r.out);
    EXPECT_FALSE(fs::exists(logPath_));
    EXPECT_EQ(before, ReadTree(arcDir_));
  }
}

TEST_F(CommandLineTest, FileBeginningWithADashStaysReachable) {
  const std::vector<std::vector<std::string>> lines = {
      {"/E7Z", "./-x.zip"},
      {"/E7Z", "--", "-x.zip"},
      // Named so before options existed: still the file.
      {"/E7Z", "-x.zip"},
  };
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(::testing::PrintToString(args));
    fs::remove(root_ + "/-x.7z");
    Pack(root_ + "/-x.zip", SomeFiles());

    VelmResult r = Velm(args);

    EXPECT_EQ(0, r.exitCode) << r.screen;
    EXPECT_FALSE(fs::exists(root_ + "/-x.zip")) << r.screen;
    EXPECT_EQ(SomeFiles(), Unpack(root_ + "/-x.7z"));
  }
}

TEST_F(CommandLineTest, HelpListsTheOptionsAfterTheSwitches) {
  VelmResult help = VelmWithoutConfig({"/R", "--help"});
  EXPECT_EQ(0, help.exitCode);
  const size_t switches = help.out.find("/V     Scan for viruses");
  const size_t options = help.out.find("  -n, --dry-run   ");
  EXPECT_NE(std::string::npos, switches) << help.out;
  EXPECT_NE(std::string::npos, options) << help.out;
  EXPECT_LT(switches, options) << help.out;
}

}  // namespace
}  // namespace e2e
