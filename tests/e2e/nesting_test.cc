// Archives nested deep or wide: the limits NESTDEPTH= and NESTCOUNT= hold,
// a failure deep inside fails that archive only, and no depth overflows the
// stack or leaves work subdirectories behind.

#include <zlib.h>

#include <string>
#include <vector>

#include "velm_fixture.h"

namespace e2e {
namespace {

constexpr const char* kZipToZip =
    "UNARC=ZIP unzip -o -qq %1\n"
    "ARC=ZIP zip -q -X -D -r %1 . -x */*\n"
    "DEFAULT=ZIP\n"
    "SWITCH=/Y-\n";
constexpr const char* kZipTo7z =
    "UNARC=ZIP unzip -o -qq %1\n"
    "UNARC=7Z 7zz x -y -bso0 -bsp0 %1\n"
    "ARC=7Z 7zz a -t7z -sae -bso0 -bsp0 %1\n"
    "ARC=ZIP zip -q -X -D -r %1 . -x */*\n"
    "DEFAULT=7Z\n"
    "SWITCH=/Y-\n";

void Put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, unsigned long value) {
  Put16(out, static_cast<unsigned>(value & 0xFFFF));
  Put16(out, static_cast<unsigned>((value >> 16) & 0xFFFF));
}

// A ZIP archive of stored members, written directly: a few hundred levels of
// nesting are built in milliseconds.
std::string StoredZip(const Files& members) {
  constexpr unsigned kDate = ((2020 - 1980) << 9) | (1 << 5) | 1;
  std::string out, central;
  for (const auto& [name, data] : members) {
    const unsigned long crc =
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    const unsigned long offset = out.size();
    Put32(out, 0x04034b50);
    Put16(out, 10);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, kDate);
    Put32(out, crc);
    Put32(out, data.size());
    Put32(out, data.size());
    Put16(out, static_cast<unsigned>(name.size()));
    Put16(out, 0);
    out += name + data;
    Put32(central, 0x02014b50);
    Put16(central, 20);
    Put16(central, 10);
    for (int i = 0; i < 3; ++i) Put16(central, 0);
    Put16(central, kDate);
    Put32(central, crc);
    Put32(central, data.size());
    Put32(central, data.size());
    Put16(central, static_cast<unsigned>(name.size()));
    for (int i = 0; i < 4; ++i) Put16(central, 0);
    Put32(central, 0);
    Put32(central, offset);
    central += name;
  }
  const unsigned long centralOffset = out.size();
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<unsigned>(members.size()));
  Put16(out, static_cast<unsigned>(members.size()));
  Put32(out, central.size());
  Put32(out, centralOffset);
  Put16(out, 0);
  return out;
}

std::string Level(int n) { return "l" + std::to_string(n) + ".zip"; }

// Level 0 holds l1.zip, which holds l2.zip ... down to level `depth`, which
// holds a text file. levels[n] is the archive of level n.
std::vector<std::string> DeepZip(int depth) {
  std::vector<std::string> levels(depth + 1);
  levels[depth] = StoredZip({{"bottom.txt", "the bottom\n"}});
  for (int n = depth - 1; n >= 0; --n) levels[n] = StoredZip({{Level(n + 1), levels[n + 1]}});
  return levels;
}

// `depth` levels below the top, each holding `width` copies of the next.
std::string WideZip(int depth, int width) {
  std::string archive = StoredZip({{"leaf.txt", "leaf\n"}});
  for (int n = 0; n < depth; ++n) {
    Files members;
    for (int i = 0; i < width; ++i) members["c" + std::to_string(i) + ".zip"] = archive;
    archive = StoredZip(members);
  }
  return archive;
}

class NestingTest : public VelmTest {
 protected:
  // The summary's count of nested conversions, -1 without that line.
  static long NestedCount(const std::string& screen) {
    const size_t at = screen.find("Nested:");
    return at == std::string::npos ? -1 : std::stol(screen.substr(at + 7));
  }
  // The archive that follows a failed one in the same run is converted.
  void ExpectNextConverted() {
    EXPECT_FALSE(fs::exists(Arc("next.zip")));
    EXPECT_EQ(SomeFiles(), Unpack(Arc("next.7z")));
  }
};

TEST_F(NestingTest, BeyondTheDepthLimitAnArchiveStaysAsItIs) {
  const std::vector<std::string> levels = DeepZip(300);
  WriteFile(Arc("l0.zip"), levels[0]);
  const VelmResult result = Velm({"/B", Arc("*.zip")}, std::string(kZipTo7z) + "NESTDEPTH=3\n");
  EXPECT_EQ(0, result.exitCode) << result.screen;
  EXPECT_EQ(3, NestedCount(result.screen)) << result.screen;
  EXPECT_NE(std::string::npos, result.log.find("l4.zip is nested deeper than NESTDEPTH=3 levels, "
                                               "left as it is"))
      << result.log;
  // l0 to l3 became 7Z archives; l4 is inside l3 byte for byte.
  Files files = Unpack(Arc("l0.7z"));
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(1u, files.size());
    const std::string name = "l" + std::to_string(n) + ".7z";
    ASSERT_TRUE(files.count(name)) << name;
    WriteFile(root_ + "/" + name, files[name]);
    files = Unpack(root_ + "/" + name);
  }
  ASSERT_EQ(1u, files.count("l4.zip"));
  EXPECT_TRUE(levels[4] == files["l4.zip"]) << "l4.zip changed";
  ExpectNoLeftovers();
}

TEST_F(NestingTest, AHighLimitConvertsEveryLevelWithoutOverflowingTheStack) {
  WriteFile(Arc("l0.zip"), DeepZip(300)[0]);
  const VelmResult result = Velm({"/B", Arc("*.zip")}, std::string(kZipToZip) + "NESTDEPTH=1000\n");
  EXPECT_EQ(0, result.exitCode) << result.screen;
  EXPECT_EQ(300, NestedCount(result.screen)) << result.screen;
  ExpectNoLeftovers();
}

// A small stack meets the stack check long before it would overflow: the
// archive fails whole, the next one is converted.
TEST_F(NestingTest, ASmallStackFailsTheArchiveInsteadOfCrashing) {
  const std::string original = DeepZip(700)[0];
  WriteFile(Arc("l0.zip"), original);
  Pack(Arc("next.zip"), SomeFiles());
  program_ = "/usr/bin/prlimit";
  const VelmResult result = Velm({"--stack=1048576", BuiltProgram("velm"), "/B", Arc("*.zip")},
                                 std::string(kZipTo7z) + "NESTDEPTH=0\n");
  EXPECT_EQ(2, result.exitCode) << result.screen;
  EXPECT_NE(std::string::npos, result.screen.find("-- Error converting a nested archive."));
  EXPECT_NE(std::string::npos, result.log.find("Unable to convert the archives inside " +
                                               Arc("l0.zip") + ": nesting too deep for the stack"))
      << result.log;
  EXPECT_TRUE(original == ReadFile(Arc("l0.z!p"))) << "l0.z!p is not the original";
  ExpectNextConverted();
  ExpectNoLeftovers();
}

// A work path longer than the system takes (the work subdirectories are made
// in a deep directory): the archive fails, nothing of its nested work
// subdirectories stays, the next archive is converted.
TEST_F(NestingTest, APathTooLongDeepInsideFailsThatArchiveOnly) {
  std::string deep = arcDir_;
  while (deep.size() < 3700) deep += "/" + std::string(200, 'd');
  const std::string original = DeepZip(120)[0];
  WriteFile(deep + "/l0.zip", original);
  Pack(deep + "/next.zip", SomeFiles());
  const VelmResult result = Velm({"/B", deep + "/*.zip"},
                                 std::string(kZipTo7z) + "NESTDEPTH=0\nWORKDRIVE=" + deep + "\n");
  EXPECT_EQ(2, result.exitCode) << result.screen;
  EXPECT_NE(std::string::npos, result.screen.find("-- Error converting a nested archive."))
      << result.screen;
  EXPECT_TRUE(original == ReadFile(deep + "/l0.z!p")) << "l0.z!p is not the original";
  EXPECT_FALSE(fs::exists(deep + "/next.zip"));
  EXPECT_EQ(SomeFiles(), Unpack(deep + "/next.7z"));
  EXPECT_EQ((std::vector<std::string>{"l0.z!p", "next.7z"}), ListDirectory(deep));
  ExpectNoLeftovers();
}

// A nested archive of a type velm unpacks but cannot pack (no ARC= line)
// stays inside the new archive as it was: the log and the record say so,
// at any depth, by its place in the top-level archive.
TEST_F(NestingTest, ANestedArchiveOfATypeWithoutAPackerIsLeftInsideAndSaidSo) {
  const std::string inner = StoredZip({{"inner.txt", "inner\n"}});
  WriteFile(Arc("outer.zip"), StoredZip({{"IN1.XYZ", inner},
                                         {"mid.zip", StoredZip({{"IN2.XYZ", inner}})},
                                         {"o.txt", "outer\n"}}));
  const std::string json = root_ + "/outcomes.json";
  env_["VELMJSON"] = json;

  const VelmResult result =
      Velm({"/B", Arc("outer.zip")},
           std::string(kZipTo7z) + "UNARC=XYZ 7zz x -tzip -y -bso0 -bsp0 %1\n");

  EXPECT_EQ(0, result.exitCode) << result.screen;
  EXPECT_NE(std::string::npos,
            result.log.find(Arc("outer.zip") + "/IN1.XYZ: no ARC=XYZ line, left inside as it is"))
      << result.log;
  EXPECT_NE(std::string::npos, result.log.find(Arc("outer.zip") + "/mid.zip/IN2.XYZ: no ARC=XYZ"))
      << result.log;
  const std::string records = ReadFile(json);
  EXPECT_NE(std::string::npos, records.find("\"left_inside\":[\"mid.zip/IN2.XYZ\",\"IN1.XYZ\"]"))
      << records;
  const Files files = Unpack(Arc("outer.7z"));
  ASSERT_EQ(1u, files.count("IN1.XYZ"));
  EXPECT_TRUE(inner == files.at("IN1.XYZ")) << "IN1.XYZ changed";
  ExpectNoLeftovers();
}

TEST_F(NestingTest, MoreNestedArchivesThanTheCountFailTheArchive) {
  // 4 archives inside, 4 inside each of them: 20 nested archives.
  const std::string wide = WideZip(2, 4);
  WriteFile(Arc("wide.zip"), wide);
  Pack(Arc("next.zip"), SomeFiles());
  VelmResult result = Velm({"/B", Arc("*.zip")}, std::string(kZipTo7z) + "NESTCOUNT=19\n");
  EXPECT_EQ(2, result.exitCode) << result.screen;
  EXPECT_NE(std::string::npos, result.screen.find("-- Too many nested archives.")) << result.screen;
  EXPECT_NE(std::string::npos, result.log.find("c3.zip is one nested archive more than "
                                               "NESTCOUNT=19 allows"))
      << result.log;
  ASSERT_TRUE(wide == ReadFile(Arc("wide.z!p"))) << "wide.z!p is not the original";
  ExpectNextConverted();
  ExpectNoLeftovers();

  fs::rename(Arc("wide.z!p"), Arc("wide.zip"));
  result = Velm({"/B", Arc("wide.zip")}, std::string(kZipTo7z) + "NESTCOUNT=20\n");
  EXPECT_EQ(0, result.exitCode) << result.screen;
  EXPECT_EQ(20, NestedCount(result.screen)) << result.screen;
  ExpectNoLeftovers();
}

}  // namespace
// velm never changes its own directory: every child it starts, nested
// conversions included, sees velm's directory (read from /proc) stay the one
// it was started in, while the archivers themselves start in the work
// subdirectory.
TEST_F(NestingTest, NoConversionChangesVelmsDirectory) {
  const std::string seen = root_ + "/seen.txt";
  // A child's parent is velm itself: no shell stands between them.
  const std::string report =
      "echo \"$(basename \"$0\") $(readlink /proc/$PPID/cwd) $(pwd)\" >> " + ShellQuote(seen);
  for (const auto& [name, program] : {std::pair<std::string, std::string>{"hook.sh", "true"},
                                      {"unzip.sh", "unzip"},
                                      {"7zz.sh", "7zz"}}) {
    WriteFile(cfgDir_ + "/" + name, "#!/bin/sh\n" + report + "\nexec " + program + " \"$@\"\n");
    chmod((cfgDir_ + "/" + name).c_str(), 0755);
  }
  Pack(Arc("inner.zip"), SomeFiles());
  Pack(Arc("outer.zip"), {{"inner.zip", ReadFile(Arc("inner.zip"))}, {"o.txt", "outer\n"}});
  fs::remove(Arc("inner.zip"));
  const std::string start = fs::current_path().string();
  env_["PATH"] = cfgDir_ + ":" + env_["PATH"];

  const VelmResult result = Velm({"/E7Z", Arc("outer.zip")},
                                 "UNARC=ZIP unzip.sh -o -qq %1\n"
                                 "ARC=7Z 7zz.sh a -t7z -sae -bso0 -bsp0 %1\n"
                                 "ARC=ZIP zip -q -X -D -r %1 . -x */*\n"
                                 "PRE=hook.sh %1\nMID=hook.sh %1\n");

  EXPECT_EQ(0, result.exitCode) << result.screen;
  EXPECT_EQ(1, NestedCount(result.screen)) << result.screen;
  const std::vector<std::string> lines = Lines(ReadFile(seen));
  // PRE=, the unpacker, MID= and the packer, for each of the two archives.
  EXPECT_EQ(8u, lines.size()) << ReadFile(seen);
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string program, velms, childs;
    words >> program >> velms >> childs;
    EXPECT_EQ(start, velms) << line;
    if (program != "hook.sh") {
      EXPECT_EQ("Z.I_P", fs::path(childs).filename()) << line;
    }
  }
  ExpectNoLeftovers();
}

}  // namespace e2e
