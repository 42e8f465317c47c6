// velm as an installed Linux command: installed to a prefix of its own, it
// finds the configuration, the checksum file and the scanner wrapper
// installed beside it, keeps a quiet transcript for cron, answers --help and
// --version; an install to /usr keeps its configuration in /etc; the manual
// pages render cleanly and the bash completion knows the switches.

#include <algorithm>
#include <sstream>

#include "velm_fixture.h"

namespace e2e {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

class InstallTest : public VelmTest {
 protected:
  /// Installs the built tree under `prefix` as a user would, below
  /// `destdir` when one is given.
  void Install(const std::string& prefix, const std::string& destdir = "") {
    std::string output;
    const std::string command = (destdir.empty() ? "" : "DESTDIR=" + ShellQuote(destdir) + " ") +
                                "cmake --install " + ShellQuote(VELM_BINARY_DIR) + " --prefix " +
                                ShellQuote(prefix) + " </dev/null";
    ASSERT_EQ(0, RunShell(command, &output)) << command << "\n" << output;
  }

  /// Writes <prefix>/var/lib/velm/VELM.CRC for the installed configuration,
  /// as the package does when it is installed.
  void UpdateChecksums(const std::string& prefix) {
    std::string output;
    const std::string command = "PATH=" + ShellQuote(env_["PATH"]) + " " +
                                ShellQuote(prefix + "/libexec/velm/update-crc") + " " +
                                ShellQuote(prefix + "/etc/velm/VELM.CFG") + " " +
                                ShellQuote(prefix + "/var/lib/velm") + " </dev/null";
    ASSERT_EQ(0, RunShell(command, &output)) << command << "\n" << output;
    EXPECT_NE(std::string::npos, output.find("7ZZ = ")) << output;
    EXPECT_NE(std::string::npos, output.find("SCAN = ")) << output;
  }

  /// velm of `prefix` with nothing set: no VELM, no VELMLOG, an empty home.
  void RunInstalled(const std::string& prefix) {
    fs::create_directories(root_ + "/home");
    env_.erase("VELM");
    env_.erase("VELMLOG");
    env_["HOME"] = root_ + "/home";
    program_ = prefix + "/bin/velm";
  }

  /// What bash completes for the command line `words`, the last word being
  /// completed, with the completion script of the source tree.
  std::vector<std::string> Complete(const std::vector<std::string>& words) {
    std::string line = "source " + ShellQuote(SourcePath("packaging/velm.bash")) + "; COMP_WORDS=(";
    for (const std::string& word : words) line += ShellQuote(word) + " ";
    line += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; _" + words[0] +
            "; printf '%s\\n' \"${COMPREPLY[@]}\"";
    std::string output;
    const std::string command = "cd " + ShellQuote(root_) +
                                " && env -i PATH=" + ShellQuote(VELM_BINARY_DIR ":/usr/bin:/bin") +
                                " HOME=" + ShellQuote(root_) + " VELM=" + ShellQuote(cfgDir_) +
                                " bash -c " + ShellQuote(line) + " </dev/null";
    EXPECT_EQ(0, RunShell(command, &output)) << command << "\n" << output;
    std::vector<std::string> words_out;
    std::istringstream lines(output);
    for (std::string word; std::getline(lines, word);) {
      if (!word.empty()) words_out.push_back(word);
    }
    std::sort(words_out.begin(), words_out.end());
    return words_out;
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
  UpdateChecksums(prefix);
  Pack(Arc("a.zip"), SomeFiles());
  Pack(Arc("b.zip"), {{"notes.txt", "notes\n"}});
  RunInstalled(prefix);
  // The installed wrapper scans with ClamAV's database; this test needs to
  // know only that it runs.
  env_["VELM_CLAMDB"] = SourcePath("examples/eicar.ndb");

  VelmResult r = VelmWithoutConfig({"/V", arcDir_ + "/*.zip"});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("\"INSTALLED-COPY\" - Ignored")) << r.screen;
  // The checksums and the scanner were found: no error, no danger.
  EXPECT_EQ(std::string::npos, r.screen.find("ERROR *")) << r.screen;
  EXPECT_EQ(std::string::npos, r.screen.find("DANGER")) << r.screen;
  EXPECT_EQ((std::vector<std::string>{"a.7z", "b.7z"}), ListDirectory(arcDir_));
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.7z")));
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Converted: ", 2))) << r.screen;

  // The transcript for cron: the title once, one whole line per archive, no
  // command echo of the archivers.
  const std::string title = "VELM (tm) Version " VELM_VERSION "\n";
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

TEST_F(InstallTest, ChecksumsOfTheStateDirectoryAreCheckedAndRenewed) {
  const std::string prefix = root_ + "/prefix";
  Install(prefix);
  // A checksum file that records some other program as 7zz: the real one
  // must then fail its test, which shows that velm found and used the file.
  const std::string other = root_ + "/other";
  fs::create_directories(other);
  fs::copy_file("/bin/true", other + "/7zz");
  WriteFile(other + "/FILES.CRC", other + "/7zz\n");
  fs::create_directories(prefix + "/var/lib/velm");
  std::string output;
  ASSERT_EQ(0, RunShell("cd " + ShellQuote(prefix + "/var/lib/velm") + " && " +
                            ShellQuote(prefix + "/bin/velmsum") + " " +
                            ShellQuote(other + "/FILES.CRC") + " </dev/null",
                        &output))
      << output;
  Pack(Arc("a.zip"), SomeFiles());
  const Files before = ReadTree(arcDir_);
  RunInstalled(prefix);

  VelmResult changed = VelmWithoutConfig({arcDir_ + "/*.zip"});

  EXPECT_NE(std::string::npos, changed.screen.find("7zz failed its CRC test")) << changed.screen;
  EXPECT_EQ(before, ReadTree(arcDir_));

  // What the package's trigger does when apt replaces an archiver.
  UpdateChecksums(prefix);
  VelmResult renewed = VelmWithoutConfig({arcDir_ + "/*.zip"});

  EXPECT_EQ(0, renewed.exitCode) << renewed.screen;
  EXPECT_EQ(std::string::npos, renewed.screen.find("DANGER")) << renewed.screen;
  EXPECT_EQ(std::string::npos, renewed.screen.find("ERROR *")) << renewed.screen;
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.7z")));
}

TEST_F(InstallTest, InstallToUsrKeepsTheConfigurationInEtc) {
  const std::string stage = root_ + "/stage";
  Install("/usr", stage);

  for (const char* file :
       {"/etc/velm/VELM.CFG", "/usr/bin/velm", "/usr/bin/velmsum", "/usr/libexec/velm/scan",
        "/usr/libexec/velm/update-crc", "/usr/share/man/man1/velm.1",
        "/usr/share/man/man1/velmsum.1", "/usr/share/bash-completion/completions/velm",
        "/usr/share/bash-completion/completions/velmsum", "/usr/share/doc/velm/README.md",
        "/usr/share/doc/velm/examples/VELM.CFG", "/usr/share/doc/velm/examples/eicar.ndb"})
    EXPECT_TRUE(fs::is_regular_file(stage + file)) << file;
  EXPECT_FALSE(fs::exists(stage + "/usr/etc")) << "the configuration belongs in /etc";
  // Only the configuration is under /etc; the wrapper is a program, so it
  // must be executable where it is.
  EXPECT_EQ((std::vector<std::string>{"VELM.CFG"}), ListDirectory(stage + "/etc/velm"));
  EXPECT_EQ(0, access((stage + "/usr/libexec/velm/scan").c_str(), X_OK));
  const std::string config = ReadFile(stage + "/etc/velm/VELM.CFG");
  EXPECT_NE(std::string::npos, config.find("; /usr/libexec/velm/scan, which velm runs")) << config;
  EXPECT_NE(
      std::string::npos,
      ReadFile(stage + "/usr/libexec/velm/scan").find("\ndefault_database=/var/lib/clamav\n"));
  const std::string page = ReadFile(stage + "/usr/share/man/man1/velm.1");
  EXPECT_EQ(0u, page.find(".TH VELM 1 \"December 2026\" \"velm " VELM_VERSION "\""))
      << page.substr(0, 80);
  // velm.cfg(5) shows the configuration as installed, as text a reader can copy.
  const std::string configPage = stage + "/usr/share/man/man5/velm.cfg.5";
  ASSERT_TRUE(fs::is_regular_file(configPage));
  std::string rendered, warnings;
  EXPECT_EQ(0, RunShell("groff -ww -man -Tutf8 " + ShellQuote(configPage) + " 2>" +
                            ShellQuote(root_ + "/warnings") + " | col -b",
                        &rendered));
  EXPECT_EQ("", ReadFile(root_ + "/warnings"));
  for (const char* line : {"velm " VELM_VERSION, "UNARC=ZIP 7zz x -tzip -y -bso0 -bsp0 %1",
                           "; /usr/libexec/velm/scan, which velm runs",
                           "/usr/libexec/velm/sfx-offsets", "SFX=7Z 498192 7z#188##175#'^\\"})
    EXPECT_NE(std::string::npos, rendered.find(line)) << line;
  // One completion script, reached by the name of either command.
  EXPECT_EQ("velm", fs::read_symlink(stage + "/usr/share/bash-completion/completions/velmsum"));
  for (const char* doc : {"fuzzing.md", "sanitizers.md"})
    EXPECT_FALSE(fs::exists(stage + "/usr/share/doc/velm/docs/" + doc)) << doc;
}

// update-crc records the very program a run starts: velm's own directory
// comes before PATH, so a 7zz earlier on PATH is not the one to record.
TEST_F(InstallTest, UpdateCrcRecordsTheProgramsVelmFinds) {
  const std::string prefix = root_ + "/prefix";
  Install(prefix);
  WriteFile(prefix + "/bin/7zz", "#!/bin/sh\nexec /usr/bin/7zz \"$@\"\n");
  fs::create_directories(root_ + "/early");
  WriteFile(root_ + "/early/7zz", "#!/bin/sh\necho not the one velm runs\nexit 1\n");
  for (const std::string& program : {prefix + "/bin/7zz", root_ + "/early/7zz"})
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  env_["PATH"] = root_ + "/early:/usr/bin:/bin";
  UpdateChecksums(prefix);
  EXPECT_NE(std::string::npos,
            ReadFile(prefix + "/var/lib/velm/FILES.CRC").find(prefix + "/bin/7zz\n"));
  Pack(Arc("a.zip"), SomeFiles());
  RunInstalled(prefix);

  VelmResult r = VelmWithoutConfig({arcDir_ + "/*.zip"});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_EQ(std::string::npos, r.screen.find("DANGER")) << r.screen;
  EXPECT_EQ(std::string::npos, r.screen.find("Not in VELM.CRC")) << r.screen;
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a.7z")));
}

// velm --programs: every program of the configuration, found as a run finds
// it (%COMSPEC% is the interpreter), whatever state VELM.CRC is in; what is
// missing is said on stderr.
TEST_F(InstallTest, ProgramsOptionListsWhereARunFindsEachProgram) {
  const std::string unpackers = root_ + "/unpackers", packers = root_ + "/packers";
  fs::create_directories(unpackers);
  fs::create_directories(packers);
  for (const std::string& program : {unpackers + "/unpack", packers + "/pack", cfgDir_ + "/hook"}) {
    WriteFile(program, "#!/bin/sh\n");
    fs::permissions(program, fs::perms::owner_all);
  }
  env_["VELM"] = cfgDir_ + ":" + unpackers;
  env_["ARCHIVES"] = packers;
  WriteFile(cfgDir_ + "/VELM.CRC", "not a checksum file");
  WriteFile(cfgDir_ + "/VELM.CFG",
            "SWITCH=/Y+\n"
            "UNARC=ZIP unpack %1\nUNARC=ARJ UNPACK.EXE %1\nUNARC=RAR nosuchunpacker %1\n"
            "ARC=ZIP pack %1\nARC=7Z 7zz a %1\nARC=ARC %COMSPEC% /C arc a %1\n"
            "PRE=hook %1\nPOST=/bin/true %1\n");

  VelmResult r = VelmWithoutConfig({"--programs"});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_EQ(unpackers + "/unpack\n" + packers + "/pack\n/usr/bin/7zz\n/bin/sh\n" + cfgDir_ +
                "/hook\n/bin/true\n",
            r.out);
  EXPECT_EQ("velm: nosuchunpacker (UNARC=RAR) not found\n", r.screen);

  // Another file than the one in use.
  WriteFile(root_ + "/other.cfg", "ARC=ZIP 7zz a %1\n");
  VelmResult other = VelmWithoutConfig({"--programs=" + root_ + "/other.cfg"});
  EXPECT_EQ(0, other.exitCode) << other.screen;
  EXPECT_EQ("/usr/bin/7zz\n", other.out);

  env_.erase("VELM");
  env_["HOME"] = root_ + "/empty";
  VelmResult none = VelmWithoutConfig({"--programs"});
  EXPECT_EQ(3, none.exitCode) << none.screen;
  EXPECT_NE(std::string::npos, none.screen.find("Configuration file not found.")) << none.screen;
}

// A program the checksum file does not list runs unchecked while /Y+ shows:
// the run says so, once, and how to add it.
TEST_F(InstallTest, ProgramMissingFromTheChecksumFileIsNamedOnce) {
  WriteFile(cfgDir_ + "/FILES.CRC", "");
  std::string output;
  ASSERT_EQ(0, RunShell("cd " + ShellQuote(cfgDir_) + " && " + BuiltProgram("velmsum"), &output))
      << output;
  Pack(Arc("a.zip"), SomeFiles());
  Pack(Arc("b.zip"), SomeFiles());

  VelmResult r = Velm({arcDir_ + "/*.zip"});

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_EQ(1u, Count(r.screen, "Not in VELM.CRC, so not checked: /usr/bin/7zz")) << r.screen;
  EXPECT_NE(std::string::npos, r.log.find("update-crc adds the programs of a VELM.CFG")) << r.log;
  EXPECT_EQ(SomeFiles(), Unpack(Arc("b.7z")));
}

TEST_F(InstallTest, BashCompletionKnowsSwitchesTypesAndFiles) {
  WriteFile(cfgDir_ + "/VELM.CFG", BundledConfig());
  WriteFile(root_ + "/list.txt", "");
  // /E offers the types that can be packed, in the letter case typed.
  EXPECT_EQ((std::vector<std::string>{"/E7Z", "/EARC", "/EARJ", "/EZIP"}),
            Complete({"velm", "/E"}));
  EXPECT_EQ((std::vector<std::string>{"/ezip"}), Complete({"velm", "/ez"}));
  EXPECT_EQ((std::vector<std::string>{"/DL", "/DO", "/DT"}), Complete({"velm", "/D"}));
  // Glued switches: the last one is completed.
  EXPECT_EQ((std::vector<std::string>{"/R/T", "/R/T+", "/R/T-"}), Complete({"velm", "/R/T"}));
  const std::vector<std::string> all = Complete({"velm", "/"});
  for (const char* want : {"/A", "/R", "/Y", "/Z", "/E", "/D"})
    EXPECT_NE(all.end(), std::find(all.begin(), all.end(), want)) << want;
  // Switches only, until what is typed can be no switch: then absolute paths.
  EXPECT_EQ(all.end(), std::find(all.begin(), all.end(), "/usr")) << "switches only";
  EXPECT_EQ((std::vector<std::string>{"/usr"}), Complete({"velm", "/us"}));
  const std::vector<std::string> options = Complete({"velm", "-"});
  for (const char* want : {"--help", "--version", "--programs", "--dry-run", "-n", "--quiet",
                           "--shard=", "--gone=", "--report", "--html="})
    EXPECT_NE(options.end(), std::find(options.begin(), options.end(), want)) << want;
  EXPECT_EQ((std::vector<std::string>{"@list.txt"}), Complete({"velm", "@li"}));
  EXPECT_EQ((std::vector<std::string>{"list.txt"}), Complete({"velm", "/R", "li"}));
  EXPECT_EQ((std::vector<std::string>{"list.txt"}), Complete({"velmsum", "li"}));
  EXPECT_TRUE(Complete({"velmsum", "list.txt", "li"}).empty()) << "velmsum takes one argument";
}

TEST_F(InstallTest, ManualPagesRenderWithoutWarnings) {
  for (const char* page : {"man/velm.1", "man/velmsum.1", "man/velm.cfg.5"}) {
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
  EXPECT_EQ(0u, help.out.find("Syntax:   velm [switches]")) << help.out;
  for (const char* line :
       {"/A     Flag Hidden/System/ReadOnly attributes",
        "/P     Prevent overwriting existing archives", "/R     Recurse subdirectories",
        "/Dc    Time/Date stamping c = T, L, or O"})
    EXPECT_NE(std::string::npos, help.out.find(line)) << line;
  EXPECT_EQ("", help.screen);

  WriteFile(cfgDir_ + "/VELM.CFG", BundledConfig());
  VelmResult version = VelmWithoutConfig({"--version"});
  EXPECT_EQ(0, version.exitCode);
  EXPECT_EQ("VELM (tm) Version " VELM_VERSION "\nConfiguration file: " + cfgDir_ + "/VELM.CFG\n",
            version.out);

  // Any other double-dash argument that names no file is refused.
  VelmResult other = Velm({"--other"});
  EXPECT_EQ(8, other.exitCode) << other.screen;
  EXPECT_NE(std::string::npos, other.screen.find("velm: unknown option --other")) << other.screen;
}

}  // namespace
}  // namespace e2e
