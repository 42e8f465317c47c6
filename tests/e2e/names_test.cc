// Archive names that hold wildcard or option characters reach no archiver as
// a pattern or an option: every new archive holds exactly its own original's
// files, whatever the names of the archives beside it.

#include <string>
#include <vector>

#include "velm_fixture.h"

namespace e2e {
namespace {

// Every unpacker and packer with a template of nothing but the archive's name.
constexpr const char* kPlainConfig =
    "UNARC=ZIP unzip -o -qq %1\n"
    "UNARC=ARJ arj x -y %1\n"
    "UNARC=LZH lhasa xfq %1\n"
    "UNARC=ARC nomarch -U %1\n"
    "UNARC=7Z 7zz x -y %1\n"
    "ARC=ZIP zip -q -r %1 .\n"
    "ARC=ARJ arj a -y %1 *\n"
    "ARC=7Z 7zz a %1\n"
    "ARC=ARC arc an %1 *\n"
    "VERIFY=ON\n"
    "SWITCH=/Y-\n";

// Each name of the first column, read as a pattern, matches the second.
const std::vector<std::pair<std::string, std::string>> kNames = {
    {"x[1]", "x1"}, {"a*", "ab"}, {"Wh?t", "What"}, {"{c}!-", "c-"}, {"-o \xc3\xa9\xe9", "o"}};

const std::vector<std::string> kSourceTypes = {"ZIP", "ARJ", "LZH", "ARC", "7Z"};

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

class NamesTest : public VelmTest {
 protected:
  NamesTest() {
    fs::create_directories(tmp_);
    env_["TMPDIR"] = tmp_;
  }

  // An archive of the type of `name`'s extension holding one file that names
  // it, made under a plain name and then renamed, so that no archiver sees the
  // awkward name while the test prepares it.
  void MakeArchive(const std::string& path) {
    const std::string plain = root_ + "/plain." + Lower(ExtensionOf(path));
    Pack(plain, {{"own.txt", "from " + path + "\n"}});
    fs::create_directories(fs::path(path).parent_path());
    fs::rename(plain, path);
  }

  // What the archiver finds in `path`, read under a plain name: the
  // archivers would take the awkward one for a pattern.
  Files UnpackPlain(const std::string& path) {
    const std::string plain = root_ + "/check." + Lower(ExtensionOf(path));
    fs::copy_file(path, plain, fs::copy_options::overwrite_existing);
    Files files = Unpack(plain);
    fs::remove(plain);
    return files;
  }

  Files OwnFiles(const std::string& original) const {
    return {{"own.txt", "from " + original + "\n"}};
  }

  // Below a directory whose name is itself a pattern that matches its
  // sibling, which holds archives of the same names.
  std::string Awkward(const std::string& name) const { return Arc("d*r [x]/" + name); }
  std::string Sibling(const std::string& name) const { return Arc("dar [x]/" + name); }

  // Made once per test, copied in for each run.
  void MakeCollection() {
    const std::string made = root_ + "/collection";
    if (fs::exists(made)) {
      fs::remove_all(arcDir_);
      fs::copy(made, arcDir_, fs::copy_options::recursive);
      return;
    }
    for (const std::string& type : kSourceTypes) {
      for (const auto& [awkward, plain] : kNames) {
        for (const std::string& name : {awkward, plain}) {
          MakeArchive(Awkward(name + "-" + Lower(type) + "." + Lower(type)));
        }
        MakeArchive(Sibling(awkward + "-" + Lower(type) + "." + Lower(type)));
      }
    }
    siblings_ = ReadTree(Arc("dar [x]"));
    fs::copy(arcDir_, made, fs::copy_options::recursive);
  }

  // Every archive of the awkward directory became one of `target` type with
  // exactly its own original's files; the sibling directory is untouched.
  void ExpectEachHoldsItsOwnFiles(const std::string& target, const VelmResult& result) {
    EXPECT_EQ(0, result.exitCode) << result.screen << result.log;
    for (const std::string& type : kSourceTypes) {
      for (const auto& [awkward, plain] : kNames) {
        for (const std::string& name : {awkward, plain}) {
          const std::string base = name + "-" + Lower(type);
          const std::string original = Awkward(base + "." + Lower(type));
          const std::string made = Awkward(base + "." + Lower(target));
          ASSERT_TRUE(fs::exists(made)) << made << "\n" << result.screen;
          EXPECT_EQ(OwnFiles(original), UnpackPlain(made)) << made;
          if (type != target) {
            EXPECT_FALSE(fs::exists(original)) << original;
          }
        }
      }
    }
    EXPECT_EQ(siblings_, ReadTree(Arc("dar [x]")));
    EXPECT_TRUE(ListDirectory(tmp_).empty()) << "plain names left in TMPDIR";
    ExpectNoLeftovers();
  }

  std::vector<std::string> Specs() const {
    std::vector<std::string> specs;
    for (const std::string& type : kSourceTypes) specs.push_back(Awkward("*." + Lower(type)));
    return specs;
  }

  const std::string tmp_ = root_ + "/tmp";
  Files siblings_;
};

TEST_F(NamesTest, EveryArchiverOfTheBundledConfigurationGetsOnlyPlainNames) {
  for (const char* target : {"7Z", "ZIP", "ARJ", "ARC"}) {
    SCOPED_TRACE(target);
    MakeCollection();
    std::vector<std::string> args = {"/E" + std::string(target), "/Y-"};
    for (const std::string& spec : Specs()) args.push_back(spec);
    ExpectEachHoldsItsOwnFiles(target, Velm(args));
  }
}

TEST_F(NamesTest, TemplatesOfNothingButTheNameGetOnlyPlainNames) {
  for (const char* target : {"7Z", "ZIP", "ARJ", "ARC"}) {
    SCOPED_TRACE(target);
    MakeCollection();
    std::vector<std::string> args = {"/E" + std::string(target)};
    for (const std::string& spec : Specs()) args.push_back(spec);
    ExpectEachHoldsItsOwnFiles(target, Velm(args, kPlainConfig));
  }
}

// Archives inside an archive and self-extracting archives take the same road.
TEST_F(NamesTest, NestedAndSelfExtractingArchivesGetOnlyPlainNames) {
  fs::create_directories(Arc("d*r [x]"));
  MakeArchive(root_ + "/inner/in[1].zip");
  MakeArchive(root_ + "/inner/in1.zip");
  // -nw: zip would read "in[1].zip" as a pattern too.
  Pack(root_ + "/outer.zip",
       {{"in[1].zip", ReadFile(root_ + "/inner/in[1].zip")},
        {"in1.zip", ReadFile(root_ + "/inner/in1.zip")}},
       "-nw");
  fs::rename(root_ + "/outer.zip", Awkward("outer*.zip"));
  for (const std::string name : {"s[1]", "s1"}) {
    const std::string stage = root_ + "/sfx-" + name;
    WriteFile(stage + "/own.txt", "from " + name + ".exe\n");
    std::string output;
    ASSERT_EQ(0, RunShell("cd " + ShellQuote(stage) +
                              " && zip -q p.zip own.txt && cat /usr/bin/unzipsfx p.zip > p.exe"
                              " && zip -q -A p.exe",
                          &output))
        << output;
    fs::rename(stage + "/p.exe", Awkward(name + ".exe"));
  }

  const VelmResult result =
      Velm({"/E7Z", "/Y-", Awkward("outer*.zip"), Awkward("s[1].exe"), Awkward("s1.exe")});

  EXPECT_EQ(0, result.exitCode) << result.screen << result.log;
  const Files outer = UnpackPlain(Awkward("outer*.7z"));
  ASSERT_EQ(2u, outer.size()) << result.screen;
  for (const std::string inner : {"in[1]", "in1"}) {
    WriteFile(root_ + "/inner/" + inner + ".7z", outer.at(inner + ".7z"));
    EXPECT_EQ(OwnFiles(root_ + "/inner/" + inner + ".zip"),
              UnpackPlain(root_ + "/inner/" + inner + ".7z"))
        << inner;
  }
  for (const std::string name : {"s[1]", "s1"})
    EXPECT_EQ((Files{{"own.txt", "from " + name + ".exe\n"}}), UnpackPlain(Awkward(name + ".7z")))
        << name;
  EXPECT_TRUE(ListDirectory(tmp_).empty());
  ExpectNoLeftovers();
}

// What a new user does: a collection with awkward names beside plain ones,
// converted with the bundled configuration from inside it.
TEST_F(NamesTest, ANewUsersCollectionConvertsWhole) {
  const std::vector<std::string> names = {"Report [final].zip", "Report final.zip", "What?.arj",
                                          "Whats.arj", "a*.zip", "ab.zip"};
  for (const std::string& name : names) MakeArchive(Arc(name));

  const VelmResult result = Velm({"/Y-", Arc("*.*")});

  EXPECT_EQ(0, result.exitCode) << result.screen;
  for (const std::string& name : names) {
    const std::string made = Arc(name.substr(0, name.rfind('.')) + ".7z");
    EXPECT_EQ(OwnFiles(Arc(name)), UnpackPlain(made)) << made;
    EXPECT_FALSE(fs::exists(Arc(name))) << name;
  }
  ExpectNoLeftovers();
}

}  // namespace
}  // namespace e2e
