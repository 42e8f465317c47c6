// The user's originals stay the user's: one replaced while it is converted is
// left as it is, and an archive that velm made from another original of the
// same name survives later runs.

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "velm_fixture.h"

namespace e2e {
namespace {

class OriginalsTest : public VelmTest {
 protected:
  // An executable script in the configuration directory, found as a program.
  void Script(const std::string& name, const std::string& body) {
    const std::string path = cfgDir_ + "/" + name;
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
  }

  void ExpectLeftAsTheUserMadeIt(const VelmResult& result, const std::string& expected,
                                 const std::string& what) {
    EXPECT_EQ(2, result.exitCode) << what << "\n" << result.screen;
    EXPECT_NE(std::string::npos, result.screen.find("-- Archive changed meanwhile.")) << what;
    EXPECT_NE(std::string::npos,
              result.log.find(Arc("a.zip") + " changed while it was being converted"))
        << what << "\n" << result.log;
    if (expected.empty()) {
      EXPECT_TRUE(ListDirectory(arcDir_).empty()) << what;
    } else {
      EXPECT_EQ(std::vector<std::string>{"a.zip"}, ListDirectory(arcDir_)) << what;
      EXPECT_EQ(expected, ReadFile(Arc("a.zip"))) << what;
    }
    ExpectNoLeftovers();
  }
};

// MID= runs after the original was unpacked and before the new archive is
// packed: the moment at which a user's newer copy arrives.
TEST_F(OriginalsTest, AnOriginalChangedWhileBeingConvertedIsLeftAsItIs) {
  Pack(root_ + "/newer.zip", {{"newer.txt", "the user's newer archive\n"}});
  const std::string newer = ReadFile(root_ + "/newer.zip");
  const struct {
    const char* what;
    std::string change;   ///< shell commands; "$1" is the original
    std::string expected; ///< what a.zip holds afterwards ("" none)
  } cases[] = {
      {"replaced with cp and mv",
       "cp " + ShellQuote(root_ + "/newer.zip") + " \"$1.new\" && mv \"$1.new\" \"$1\"", newer},
      {"written over in place", "cat " + ShellQuote(root_ + "/newer.zip") + " > \"$1\"", newer},
      {"touched", "touch -d 2001-02-03 \"$1\"", ""},
      {"removed", "rm \"$1\"", ""},
  };
  for (const auto& c : cases) {
    for (const char* target : {"/E7Z", "/EZIP"}) {
      SCOPED_TRACE(std::string(c.what) + " " + target);
      fs::remove_all(arcDir_);
      Pack(Arc("a.zip"), SomeFiles());
      const std::string before = ReadFile(Arc("a.zip"));
      Script("change.sh", c.change);

      const VelmResult result = Velm({target, Arc("a.zip")}, BundledConfig("MID=change.sh %1\n"));

      const bool touched = std::string(c.what) == "touched";
      ExpectLeftAsTheUserMadeIt(result, touched ? before : c.expected, c.what);
    }
  }
}

// A packer that fails would have the original set aside as a bad archive:
// the newer file that took its place is not renamed nor moved.
TEST_F(OriginalsTest, AFailedConversionLeavesTheNewerOriginalAlone) {
  Pack(Arc("a.zip"), SomeFiles());
  Pack(root_ + "/newer.zip", {{"newer.txt", "the user's newer archive\n"}});
  fs::create_directories(root_ + "/bad");
  env_["ARCHIVES"] = cfgDir_;
  Script("failpack.sh", "cp " + ShellQuote(root_ + "/newer.zip") + " " +
                            ShellQuote(Arc("a.zip.new")) + " && mv " + ShellQuote(Arc("a.zip.new")) +
                            " " + ShellQuote(Arc("a.zip")) + "\nexit 1");

  const VelmResult result = Velm({"/E7Z", Arc("a.zip")},
                                 "UNARC=ZIP unzip -o -qq %1\nARC=7Z failpack.sh %1\nSWITCH=/Y-\n"
                                 "BADDIR=" + root_ + "/bad\n");

  ExpectLeftAsTheUserMadeIt(result, ReadFile(root_ + "/newer.zip"), "failed packer");
  EXPECT_TRUE(ListDirectory(root_ + "/bad").empty());
}

// Files beside an archive that its conversion must not lose: an earlier
// failed copy (A.Z!P) and another archive whose name differs only in letter
// case. A failed copy goes only once its name has been converted again.
struct BesideCase {
  const char* label;
  std::vector<std::string> archives;         ///< packed, each holding files of its own
  std::map<std::string, std::string> bytes;  ///< other files: name and content
  std::vector<std::string> args;             ///< "ARC/" names the archive folder
  int exitCode;
  /// What the folder holds afterwards: each name, and the input whose bytes
  /// it has ("=x") or whose files it holds ("x").
  std::map<std::string, std::string> after;
};

void PrintTo(const BesideCase& c, std::ostream* os) { *os << c.label; }

class BesideTest : public OriginalsTest, public ::testing::WithParamInterface<BesideCase> {};

TEST_P(BesideTest, NothingBesideTheArchiveIsLost) {
  const BesideCase& c = GetParam();
  std::map<std::string, std::string> inputs = c.bytes;
  std::map<std::string, Files> contents;
  for (const std::string& name : c.archives) {
    contents[name] = {{"which.txt", "the files of " + name + "\n"}};
    Pack(Arc(name), contents[name]);
    inputs[name] = ReadFile(Arc(name));
  }
  for (const auto& [name, content] : c.bytes) WriteFile(Arc(name), content);
  std::vector<std::string> args;
  for (std::string arg : c.args) {
    if (arg.rfind("ARC/", 0) == 0) arg = Arc(arg.substr(4));
    args.push_back(arg);
  }

  VelmResult r = Velm(args);

  EXPECT_EQ(c.exitCode, r.exitCode) << r.screen;
  std::vector<std::string> names;
  for (const auto& [name, from] : c.after) names.push_back(name);
  EXPECT_EQ(names, ListDirectory(arcDir_)) << r.screen;
  for (const auto& [name, from] : c.after) {
    if (!fs::exists(Arc(name))) continue;
    if (from[0] == '=') {
      EXPECT_EQ(inputs[from.substr(1)], ReadFile(Arc(name))) << name;
    } else {
      EXPECT_EQ(contents[from], Unpack(Arc(name))) << name;
    }
  }
  ExpectNoLeftovers();
}

INSTANTIATE_TEST_SUITE_P(Files, BesideTest,
                         ::testing::Values(BesideCase{"ATestKeepsAnEarlierFailedCopy",
                                                      {"a.zip"},
                                                      {{"a.z!p", "an earlier failed copy"}},
                                                      {"/T", "ARC/a.zip"},
                                                      0,
                                                      {{"a.z!p", "=a.z!p"}, {"a.zip", "=a.zip"}}},
                                           BesideCase{"ANewFailureKeepsTheEarlierFailedCopy",
                                                      {},
                                                      {{"x.z!p", "an earlier failed copy"},
                                                       {"x.zip", "PK\x03\x04 broken again"}},
                                                      {"/E7Z", "ARC/x.zip"},
                                                      2,
                                                      {{"x.z!p", "=x.z!p"}, {"x.zip", "=x.zip"}}},
                                           BesideCase{"ASuccessDropsTheEarlierFailedCopy",
                                                      {"x.zip"},
                                                      {{"x.z!p", "an earlier failed copy"}},
                                                      {"/E7Z", "ARC/x.zip"},
                                                      0,
                                                      {{"x.7z", "x.zip"}}},
                                           BesideCase{"NamesDifferingInCaseUnderP",
                                                      {"a.Zip", "a.zip"},
                                                      {},
                                                      {"/P", "/Ezip", "ARC/*.zip"},
                                                      0,
                                                      {{"a.Zip", "a.Zip"}, {"a.zip", "a.zip"}}},
                                           BesideCase{"OwnTypeKeepsItsLetterCase",
                                                      {"b.ZiP"},
                                                      {},
                                                      {"/O", "ARC/*.zip"},
                                                      0,
                                                      {{"b.ZiP", "b.ZiP"}}}),
                         [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace e2e
