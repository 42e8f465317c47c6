// Files that someone else put where velm searches: a VELM.CFG or a program
// in a folder of received files is never used when another user could have
// written it, $VELM beats the current directory, and a listed program that
// velm cannot read never passes its CRC test.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "as_nobody.h"
#include "velm_fixture.h"

namespace e2e {
namespace {

/// Who could have planted the files in the current directory.
enum class Folder {
  worldWritable,  ///< mode 0777 without the sticky bit
  othersOwn,      ///< the folder and the planted files belong to nobody
  safe,           ///< the user's own, mode 0700, while $VELM is set
};

struct PlantedCase {
  const char* label;
  Folder folder;
  std::vector<std::string> refused;  ///< planted names named in a DANGER message
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.label; }

class PlantedTest : public VelmTest, public ::testing::WithParamInterface<PlantedCase> {
 protected:
  std::string Pwned() const { return root_ + "/pwned"; }

  /// A program that leaves a trace and then does the real archiver's work.
  void PlantProgram(const std::string& name, const std::string& real) {
    const std::string path = root_ + "/" + name;
    WriteFile(path, "#!/bin/sh\ntouch " + ShellQuote(Pwned()) + "\nexec " + real + " \"$@\"\n");
    chmod(path.c_str(), 0755);
  }
};

// A new user runs velm '*.zip' in a folder of received files.
TEST_P(PlantedTest, NothingPlantedIsReadOrRun) {
  const PlantedCase& c = GetParam();
  if (c.folder == Folder::othersOwn && geteuid() != 0) {
    GTEST_SKIP() << "only root can give files to another user";
  }
  Pack(root_ + "/a.zip", SomeFiles());
  // What the folder brings: a configuration that runs a command and turns the
  // CRC test off, and a program named like the archiver it uses.
  WriteFile(root_ + "/VELM.CFG",
            BundledConfig("PRE=touch " + Pwned() + "\nSWITCH=/Y-\nDEFAULT=ZIP\n"));
  // The user's own configuration; programs in the user's own folder are the
  // user's, found before PATH's as always.
  if (c.folder == Folder::safe) {
    WriteFile(cfgDir_ + "/VELM.CFG", BundledConfig());
  } else {
    PlantProgram("7zz", "/usr/bin/7zz");
    env_.erase("VELM");
    WriteFile(root_ + "/.config/velm/VELM.CFG", BundledConfig());
  }
  switch (c.folder) {
    case Folder::worldWritable:
      chmod(root_.c_str(), 0777);
      break;
    case Folder::othersOwn:
      for (const char* name : {"", "/VELM.CFG", "/7zz", "/a.zip"}) {
        chown((root_ + name).c_str(), kNobody, kNobody);
      }
      chmod(root_.c_str(), 0755);
      break;
    case Folder::safe:
      break;
  }

  VelmResult r = VelmWithoutConfig({"*.zip"});
  chmod(root_.c_str(), 0700);

  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_FALSE(fs::exists(Pwned())) << r.screen;
  EXPECT_EQ(SomeFiles(), Unpack(root_ + "/a.7z")) << r.screen;
  for (const std::string& name : c.refused) {
    const std::string message = "DANGER *   " + root_ + "/" + name + " not used: it ";
    EXPECT_NE(std::string::npos, r.screen.find(message)) << message << "\n" << r.screen;
  }
  if (c.refused.empty()) {
    EXPECT_EQ(std::string::npos, r.screen.find("DANGER")) << r.screen;
  }
  ExpectNoLeftovers();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, PlantedTest,
    ::testing::Values(PlantedCase{"WorldWritable", Folder::worldWritable, {"VELM.CFG", "7zz"}},
                      PlantedCase{"OwnedByNobody", Folder::othersOwn, {"VELM.CFG", "7zz"}},
                      PlantedCase{"VelmBeatsTheCurrentDirectory", Folder::safe, {}}),
    [](const auto& test) { return std::string(test.param.label); });

// The log always names the configuration in use; one from the current
// directory, which may have come with the files there, is on the screen too.
TEST_F(PlantedTest, TheConfigurationInUseIsNamed) {
  const struct {
    const char* label;
    bool fromCurrentDirectory;
    bool quiet;
  } cases[] = {
      {"from $VELM", false, false},
      {"from the current directory", true, false},
      {"from the current directory, quiet", true, true},
  };
  for (const auto& c : cases) {
    Pack(Arc("a.zip"), SomeFiles());
    if (c.fromCurrentDirectory) {
      env_.erase("VELM");
      WriteFile(root_ + "/VELM.CFG", BundledConfig());
    } else {
      WriteFile(cfgDir_ + "/VELM.CFG", BundledConfig());
    }
    std::vector<std::string> args = {"/L-", Arc("a.zip")};
    if (c.quiet) args.insert(args.begin(), "-q");
    VelmResult r = VelmWithoutConfig(args);
    const std::string line =
        "Configuration file: " + (c.fromCurrentDirectory ? root_ : cfgDir_) + "/VELM.CFG\n";
    EXPECT_EQ(0, r.exitCode) << c.label << "\n" << r.screen;
    EXPECT_NE(std::string::npos, r.log.find(line)) << c.label << "\n" << r.log;
    EXPECT_EQ(c.fromCurrentDirectory, r.screen.find(line) != std::string::npos) << c.label << "\n"
                                                                                << r.screen;
    fs::remove(Arc("a.7z"));
  }
}

// A program listed in VELM.CRC that velm cannot read cannot be shown to be
// the one recorded: it fails its test instead of passing untested.
TEST_F(PlantedTest, AListedProgramThatCannotBeReadFailsItsCrcTest) {
  fs::copy_file("/usr/bin/unzip", cfgDir_ + "/sealedunzip");
  WriteFile(cfgDir_ + "/FILES.CRC", "sealedunzip\n");
  std::string output;
  ASSERT_EQ(0, RunShell("cd " + ShellQuote(cfgDir_) + " && " + BuiltProgram("velmsum"), &output))
      << output;
  chmod((cfgDir_ + "/sealedunzip").c_str(), 0111);
  Pack(Arc("a.zip"), SomeFiles());
  const std::string original = ReadFile(Arc("a.zip"));
  std::vector<std::string> args = {"/E7Z", Arc("a.zip")};
  // Root reads any file: velm runs as nobody then, from a copy nobody may run.
  RunAsNobodyWhenRoot(root_, &program_, &args);

  VelmResult r = Velm(args, "UNARC=ZIP sealedunzip -o -qq %1\nARC=7Z 7zz a -t7z -bso0 %1\n");

  EXPECT_NE(std::string::npos, r.screen.find(cfgDir_ + "/sealedunzip failed its CRC test"))
      << r.screen;
  EXPECT_EQ(2, r.exitCode) << "the archive was not converted";
  EXPECT_EQ(original, ReadFile(Arc("a.zip")));
  EXPECT_FALSE(fs::exists(Arc("a.7z")));
  ExpectNoLeftovers();
}

}  // namespace
}  // namespace e2e
