// velm's own options ("-" arguments): a mistyped one is refused before
// anything is touched; a file whose name begins with "-" stays reachable.

#include "velm_fixture.h"

namespace e2e {
namespace {

class CommandLineTest : public VelmTest {};

TEST_F(CommandLineTest, UnknownOptionIsRefusedBeforeAnythingIsTouched) {
  const std::vector<std::vector<std::string>> lines = {
      {"-h"},
      {"--dry-runn", "/E7Z", "*.zip"},
      {"/Y-", "-x", arcDir_ + "/*.zip"},
      {"-"},
  };
  Pack(Arc("a.zip"), SomeFiles());
  const Files before = ReadTree(arcDir_);
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(::testing::PrintToString(args));

    VelmResult r = Velm(args);

    EXPECT_EQ(8, r.exitCode) << r.screen;
    EXPECT_NE(std::string::npos, r.screen.find("velm: unknown option ")) << r.screen;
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
