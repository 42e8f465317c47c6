// Archivers that lie: the real unpackers and packers of the bundled
// configuration, wrapped so that each damages its work in one way
// (tests/e2e/mutate.sh). Every damage that could reach the new archive keeps
// the original under its own name; damage to what velm sets itself (dates,
// modes) never reaches it; the undamaged wrappers convert with no false alarm.

#include <regex>

#include "velm_fixture.h"

namespace e2e {
namespace {

constexpr int64_t kSummer = 1686830400;  // 2023-06-15 12:00:00 UTC
constexpr int64_t kWinter = 1673784000;  // 2023-01-15 12:00:00 UTC

struct Original {
  const char* name;
  const char* command;  ///< run in the staging folder with the archive's path appended
  bool tree;            ///< holds a subdirectory and an empty directory
};

const Original kOriginals[] = {
    {"zip.zip", "zip -qr {} .", true},
    {"arj.arj", "arj a -y -r -a1 {} >/dev/null", true},
    {"lzh.lzh", "jlha aq {} A.TXT B.TXT", false},
    {"sev.7z", "7zz a -t7z -bso0 -bsp0 {} .", true},
    {"arc.arc", "arc an {} A.TXT B.TXT", false},
};
const char* const kTargets[] = {"7Z", "ZIP", "ARJ"};

class MutationTest : public VelmTest {
 protected:
  MutationTest() { env_["TZ"] = "Europe/Berlin"; }

  // The bundled configuration with every archiver run through the wrapper.
  static std::string Config(bool verify) {
    const std::string wrapper = SourcePath("tests/e2e/mutate.sh");
    std::string config;
    for (std::string line : Lines(BundledConfig())) {
      const size_t blank = line.find(' ');
      if (line.rfind("UNARC=", 0) == 0 || line.rfind("UNIXUNARC=", 0) == 0) {
        line.insert(blank + 1, wrapper + " unpack ");
      } else if (line.rfind("ARC=", 0) == 0) {
        line.insert(blank + 1, wrapper + " pack ");
      } else if (line.rfind("VERIFY=", 0) == 0) {
        line = verify ? "VERIFY=ON" : "VERIFY=OFF";
      }
      config += line + "\n";
    }
    return config;
  }

  // Files dated in summer and in winter, one private; with a subdirectory
  // and an empty directory where the format holds them.
  void Make(const Original& o) {
    const std::string stage = root_ + "/stage";
    fs::remove_all(stage);
    fs::create_directories(stage);
    WriteFile(stage + "/A.TXT", "summer file\n");
    WriteFile(stage + "/B.TXT", std::string(3000, 'w'));
    chmod((stage + "/B.TXT").c_str(), 0600);
    if (o.tree) {
      WriteFile(stage + "/D/C.TXT", "in a folder\n");
      fs::create_directories(stage + "/E");
      Date(stage + "/D/C.TXT", kSummer);
      Date(stage + "/E", kWinter);
      Date(stage + "/D", kSummer);
    }
    Date(stage + "/A.TXT", kSummer);
    Date(stage + "/B.TXT", kWinter);
    const std::string command = std::regex_replace(o.command, std::regex("\\{\\}"),
                                                   ShellQuote(Arc(o.name)));
    ASSERT_EQ(RunShell("cd " + ShellQuote(stage) + " && TZ=Europe/Berlin " + command), 0)
        << command;
  }

  static void Date(const std::string& path, int64_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

  // Converts `o` to `target` with `mutation` ("" for none).
  VelmResult Convert(const Original& o, const std::string& target, const std::string& mutation,
                     bool verify) {
    fs::remove_all(arcDir_);
    fs::create_directories(arcDir_);
    Make(o);
    env_["MUTATION"] = mutation;
    return Velm({"/B", "/E" + target, Arc(o.name)}, Config(verify));
  }

  // The members of `archive` as 7zz lists them: path to "size date mode".
  static std::map<std::string, std::string> Members(const std::string& archive) {
    std::string out;
    RunShell("TZ=Europe/Berlin 7zz l -slt -ba " + ShellQuote(archive), &out);
    std::map<std::string, std::string> members;
    std::string path;
    for (const std::string& line : Lines(out)) {
      if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
      if (line.rfind("Size = ", 0) == 0 || line.rfind("Modified = ", 0) == 0 ||
          line.rfind("Attributes = ", 0) == 0) {
        members[path] += line.substr(line.find('=') + 2, 19) + " ";
      }
    }
    return members;
  }
};

TEST_F(MutationTest, EveryDamageKeepsTheOriginalUnderItsOwnName) {
  struct Mutant {
    const char* mutation;
    bool treesOnly;
  };
  const Mutant unpackers[] = {
      {"unpack:drop", false},     {"unpack:truncate", false}, {"unpack:flip", false},
      {"unpack:add", false},      {"unpack:dropdir", true},   {"unpack:case", false},
  };
  const char* const packers[] = {"pack:omit",  "pack:alter", "pack:redate", "pack:edit",
                                 "pack:nothing", "pack:empty", "pack:junk", "pack:other"};
  struct Run {
    const Original* original;
    std::string target;
    std::string mutation;
    bool verify;
  };
  std::vector<Run> runs;
  // Every unpacker damage for every original; every packer damage for every
  // target; the other side of each turns through the list.
  size_t turn = 0;
  for (const Original& o : kOriginals) {
    for (const Mutant& m : unpackers) {
      if (m.treesOnly && !o.tree) continue;
      runs.push_back({&o, kTargets[turn % 3], m.mutation, turn % 2 == 0});
      ++turn;
    }
  }
  for (const char* target : kTargets) {
    for (const char* mutation : packers) {
      runs.push_back({&kOriginals[turn % 5], target, mutation, turn % 2 == 0});
      ++turn;
    }
  }
  for (const Run& run : runs) {
    SCOPED_TRACE(std::string(run.original->name) + " to " + run.target + ", " + run.mutation +
                 (run.verify ? ", VERIFY=ON" : ", VERIFY=OFF"));
    const VelmResult r = Convert(*run.original, run.target, run.mutation, run.verify);
    EXPECT_EQ(r.exitCode, 2) << r.screen << r.log;
    EXPECT_EQ(NamesBelow(arcDir_), std::vector<std::string>{run.original->name}) << r.screen;
    EXPECT_NE(r.screen.find("Kept as is:"), std::string::npos) << r.screen;
    ExpectNoLeftovers();
  }
}

TEST_F(MutationTest, UndamagedArchiversConvertAndWhatVelmSetsCannotBeDamaged) {
  for (const Original& o : kOriginals) {
    for (const char* target : kTargets) {
      SCOPED_TRACE(std::string(o.name) + " to " + target);
      const VelmResult clean = Convert(o, target, "", true);
      ASSERT_EQ(clean.exitCode, 0) << clean.screen << clean.log;
      const std::string made =
          Arc(fs::path(o.name).stem().string() + "." + (std::string(target) == "7Z" ? "7z"
                                                        : std::string(target) == "ZIP" ? "zip"
                                                                                       : "arj"));
      const std::map<std::string, std::string> expected = Members(made);
      for (const char* mutation : {"unpack:redate", "unpack:mode"}) {
        SCOPED_TRACE(mutation);
        const VelmResult r = Convert(o, target, mutation, false);
        ASSERT_EQ(r.exitCode, 0) << r.screen << r.log;
        EXPECT_EQ(Members(made), expected);
        ExpectNoLeftovers();
      }
    }
  }
}

// A private original must not be readable by others while its new archive
// is packed: the packer makes it for the owner alone, and it gets the
// original's mode when it is installed.
TEST_F(MutationTest, TheNewArchiveIsPrivateWhileItIsPacked) {
  const mode_t before = umask(022);
  env_["MUTATION_REPORT"] = root_ + "/mode";
  const VelmResult r = Convert(kOriginals[0], "7Z", "pack:tell", true);
  umask(before);
  ASSERT_EQ(r.exitCode, 0) << r.screen << r.log;
  EXPECT_EQ(ReadFile(root_ + "/mode"), "600\n");
  struct stat st {};
  ASSERT_EQ(stat(Arc("zip.7z").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace e2e
