// velm as an installed Linux command: installed to a prefix of its own, it
// finds the configuration installed beside it, keeps a quiet transcript for
// cron, answers --help and --version, and its manual pages render cleanly.

#include "velm_fixture.h"

namespace e2e {
namespace {

class InstallTest : public VelmTest {
 protected:
  /// Installs the built tree under `prefix` as a user would.
  void Install(const std::string& prefix) {
    std::string output;
    const std::string command = "cmake --install " + ShellQuote(VELM_BINARY_DIR) + " --prefix " +
                                ShellQuote(prefix) + " </dev/null";
    ASSERT_EQ(0, RunShell(command, &output)) << command << "\n" << output;
  }
};

TEST_F(InstallTest, InstalledVelmFindsItsConfigurationAndConvertsQuietly) {
  const std::string prefix = root_ + "/prefix";
  Install(prefix);
  ASSERT_TRUE(fs::exists(prefix + "/bin/velmsum"));
  ASSERT_TRUE(fs::exists(prefix + "/share/man/man1/velm.1"));
  const std::string installedConfig = prefix + "/etc/velm/VELM.CFG";
  ASSERT_TRUE(fs::exists(installedConfig));
  // A line only the installed copy has shows which file was read.
  WriteFile(installedConfig, ReadFile(installedConfig) + "\nINSTALLED-COPY\n");
  Pack(Arc("a.zip"), SomeFiles());
  Pack(Arc("b.zip"), {{"notes.txt", "notes\n"}});
  fs::create_directories(root_ + "/home");
  env_.erase("VELM");
  env_.erase("VELMLOG");
  env_["HOME"] = root_ + "/home";
  program_ = prefix + "/bin/velm";

  VelmResult r = VelmWithoutConfig({arcDir_ + "/*.zip"});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("\"INSTALLED-COPY\" - Ignored")) << r.screen;
  EXPECT_EQ((std::vector<std::string>{"a.7z", "b.7z"}), ListDirectory(arcDir_));
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.7z")));
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Converted: ", 2))) << r.screen;

  // The transcript for cron: the title once, one whole line per archive, no
  // command echo of the archivers.
  const std::string title = "VELM (tm) Version 6.6a\n";
  EXPECT_EQ(0u, r.screen.find(title)) << r.screen;
  EXPECT_EQ(std::string::npos, r.screen.find(title, 1)) << r.screen;
  EXPECT_NE(std::string::npos,
            r.screen.find("\n  a.zip              ==>  a.7z           -- Converted\n"))
      << r.screen;
  EXPECT_NE(std::string::npos,
            r.screen.find("\n  b.zip              ==>  b.7z           -- Converted\n"))
      << r.screen;
  EXPECT_EQ(std::string::npos, r.screen.find("unzip")) << r.screen;
  EXPECT_EQ(std::string::npos, r.screen.find("7zz")) << r.screen;
  ExpectNoLeftovers();
}

TEST_F(InstallTest, ManualPagesRenderWithoutWarnings) {
  for (const char* page : {"man/velm.1", "man/velmsum.1"}) {
    std::string warnings;
    const std::string command =
        "groff -ww -man -Tutf8 " + ShellQuote(SourcePath(page)) + " >/dev/null";
    EXPECT_EQ(0, RunShell(command, &warnings)) << page;
    EXPECT_EQ("", warnings) << page;
  }
}

TEST_F(InstallTest, HelpAndVersionAnswerAtOnce) {
  VelmResult help = VelmWithoutConfig({"--help"});
  EXPECT_EQ(0, help.exitCode);
  EXPECT_EQ(0u, help.out.find("Syntax:   VELM [switches]")) << help.out;
  for (const char* line : {"/A     Flag Hidden/System/ReadOnly attributes",
                           "/P     Prevent overwriting existing archives",
                           "/R     Recurse subdirectories", "/Dc    Time/Date stamping c = T, L, or O"})
    EXPECT_NE(std::string::npos, help.out.find(line)) << line;
  EXPECT_EQ("", help.screen);

  VelmResult version = VelmWithoutConfig({"--version"});
  EXPECT_EQ(0, version.exitCode);
  EXPECT_EQ("VELM (tm) Version 6.6a\n", version.out);

  // Any other double-dash argument that names no file is refused.
  VelmResult other = Velm({"--other"});
  EXPECT_EQ(8, other.exitCode) << other.screen;
  EXPECT_NE(std::string::npos, other.screen.find("velm: unknown option --other")) << other.screen;
}

}  // namespace
}  // namespace e2e
