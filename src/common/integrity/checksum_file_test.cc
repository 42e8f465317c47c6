/*
 * Tests scrambling, image parsing, program checks, file search and loading of VELM.CRC. MakeImage
 * builds images the way the writer does, so a parse can be checked against the listing that went
 * in. The ScrambleTest cases follow the key position across entries, and the ChecksumImageTest
 * cases damage, reorder, cut and randomise images. ProgramCrcTest and LocateFileTest work on files
 * in a scratch directory, and LoadTest runs the whole search with PATH and VELM set by the test.
 */
#include "common/integrity/checksum_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/integrity/crc32.h"
#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/run_error.h"
#include "test_util.h"
#include "common/report/console.h"

namespace {

using Listing = std::vector<std::pair<std::string, uint32_t>>;

// Gives 4 bytes, least significant first: 12345678h becomes 78 56 34 12.
std::string LittleEndian(uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
  return bytes;
}

/// A VELM.CRC image as velmsum writes it.
std::string MakeImage(const Listing& entries) {
  Scrambler scrambler;
  uint32_t running = 0xFFFFFFFFu;
  std::string body;
  for (const auto& [name, crc] : entries) {
    CrcEntry entry{};
    entry[0] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), entry.begin() + 1);
    std::string crcBytes = LittleEndian(crc);
    std::copy(crcBytes.begin(), crcBytes.end(), entry.begin() + 13);
    ScrambleEntry(entry, scrambler);
    body.append(entry.begin(), entry.end());
    running = Crc32Update(running, entry.data(), entry.size());
  }
  return LittleEndian(~running) + body;
}

// Keeps only name and CRC, leaving out the passed records.
Listing Loaded(const ChecksumList& list) {
  Listing result;
  for (const CrcListNode& node : list.nodes) result.emplace_back(node.name, node.crc);
  return result;
}

const Listing kThree = {{"PKUNZIP.EXE", 0xDEADBEEF}, {"A", 0x00000001}, {"ARJ.EXE", 0xCBF43926}};

// With a length of 3, three name bytes and four CRC bytes use 7 key positions; the padding bytes 4
// to 12 stay zero, and a fresh scrambler undoes the change.
TEST(ScrambleTest, RoundTripTouchesOnlyNameAndCrc) {
  CrcEntry plain{};
  plain[0] = 3;
  plain[1] = 'A', plain[2] = 'R', plain[3] = 'J';
  plain[13] = 0x11, plain[14] = 0x22, plain[15] = 0x33, plain[16] = 0x44;
  CrcEntry entry = plain;
  Scrambler forward;
  ScrambleEntry(entry, forward);
  EXPECT_EQ(7, forward.index);
  EXPECT_NE(plain, entry);
  EXPECT_EQ(3, entry[0]);
  for (int i = 4; i <= 12; ++i) EXPECT_EQ(0, entry[i]) << i;
  Scrambler backward;
  ScrambleEntry(entry, backward);
  EXPECT_EQ(plain, entry);
}

// Each entry uses 5 + 4 = 9 key positions, so the second one starts at position 9 and wraps
// around; 18 positions in all leave the index at 4.
TEST(ScrambleTest, KeyRunsOnAcrossEntries) {
  // The same entry scrambles differently behind another one.
  CrcEntry first{};
  first[0] = 5;
  CrcEntry second = first;
  Scrambler scrambler;
  ScrambleEntry(first, scrambler);
  ScrambleEntry(second, scrambler);
  EXPECT_NE(first, second);
  EXPECT_EQ(18 % 14, scrambler.index);
}

// The length byte 0xFF is clamped to 12, so 12 + 4 = 16 positions are used and the index ends at
// 2. Changing the length byte in a real image breaks the file check, which covers that byte.
TEST(ScrambleTest, DamagedLengthStaysInsideTheEntry) {
  CrcEntry entry{};
  entry[0] = 0xFF;
  Scrambler scrambler;
  ScrambleEntry(entry, scrambler);
  EXPECT_EQ(16 % 14, scrambler.index);  // 12 name bytes and 4 CRC bytes
  EXPECT_EQ(0xFF, entry[0]);
  ChecksumList list;
  std::string image = MakeImage({{std::string(12, 'N'), 5}});
  image[4] = static_cast<char>(0xEE);  // length byte of the one entry
  EXPECT_EQ(ChecksumLoad::kCorrupt, ParseChecksumFile(image, list));
}

// A second parse appends behind the nodes already in the list rather than replacing them.
TEST(ChecksumImageTest, LoadsEntriesInFileOrderBehindEarlierLoads) {
  ChecksumList list;
  ASSERT_EQ(ChecksumLoad::kLoaded, ParseChecksumFile(MakeImage(kThree), list));
  EXPECT_EQ(kThree, Loaded(list));
  ASSERT_EQ(ChecksumLoad::kLoaded, ParseChecksumFile(MakeImage(kThree), list));
  Listing twice = kThree;
  twice.insert(twice.end(), kThree.begin(), kThree.end());
  EXPECT_EQ(twice, Loaded(list));
}

// With no entries the running value stays FFFFFFFFh, and its complement is zero; a check of all FF
// bytes therefore fails.
TEST(ChecksumImageTest, EmptyListIsFourZeroBytes) {
  EXPECT_EQ(std::string(4, '\0'), MakeImage({}));
  ChecksumList list;
  EXPECT_EQ(ChecksumLoad::kLoaded, ParseChecksumFile(std::string(4, '\0'), list));
  EXPECT_TRUE(list.nodes.empty());
  EXPECT_EQ(ChecksumLoad::kCorrupt, ParseChecksumFile(std::string(4, '\xFF'), list));
}

// Flipping the lowest or the highest bit of any byte, the check itself included, gives kCorrupt
// and loads no node.
TEST(ChecksumImageTest, AnyChangedByteIsCorrupt) {
  const std::string good = MakeImage(kThree);
  for (size_t i = 0; i < good.size(); ++i) {
    for (int bit : {0x01, 0x80}) {
      std::string bad = good;
      bad[i] = static_cast<char>(bad[i] ^ bit);
      ChecksumList list;
      ASSERT_EQ(ChecksumLoad::kCorrupt, ParseChecksumFile(bad, list)) << "byte " << i;
      ASSERT_TRUE(list.nodes.empty());
    }
  }
}

TEST(ChecksumImageTest, ReorderedAddedOrRemovedEntriesAreCorrupt) {
  const std::string good = MakeImage(kThree);
  // The entries start at offsets 4, 21 and 38. The test swaps the first two, appends a copy of the
  // first, and drops the third; each change alters what the stored check was summed over.
  std::string swapped = good.substr(0, 4) + good.substr(21, 17) + good.substr(4, 17) + good.substr(38);
  std::string extra = good + good.substr(4, 17);
  std::string missing = good.substr(0, 4 + 17 * 2);
  for (const std::string& bad : {swapped, extra, missing}) {
    ChecksumList list;
    EXPECT_EQ(ChecksumLoad::kCorrupt, ParseChecksumFile(bad, list));
  }
}

TEST(ChecksumImageTest, PartialLastEntryIsIgnored) {
  // The check covers the two whole entries; the bytes of a third that
  // never got written completely do not count.
  Listing two(kThree.begin(), kThree.begin() + 2);
  // The two-entry image is 4 + 34 = 38 bytes long, and 16 bytes of the third entry fall one short
  // of a whole entry.
  std::string image = MakeImage(two) + MakeImage(kThree).substr(4 + 34, 16);
  ChecksumList list;
  ASSERT_EQ(ChecksumLoad::kLoaded, ParseChecksumFile(image, list));
  EXPECT_EQ(two, Loaded(list));
  // Cutting a file whose check covers three entries leaves it corrupt.
  ChecksumList other;
  // Fifty bytes hold 2 whole entries with 12 left over, but the check was summed over three
  // entries.
  EXPECT_EQ(ChecksumLoad::kCorrupt, ParseChecksumFile(MakeImage(kThree).substr(0, 50), other));
}

// Sizes 0 to 3 all fall short of the 4-byte check.
TEST(ChecksumImageTest, ShortImages) {
  for (size_t size = 0; size < 4; ++size) {
    ChecksumList list;
    EXPECT_EQ(ChecksumLoad::kTooShort, ParseChecksumFile(std::string(size, '\0'), list)) << size;
  }
}

TEST(ChecksumImageTest, RandomImagesNeverMisbehave) {
  std::mt19937 random(2026);
  int loaded = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string image(random() % 120, '\0');
    for (char& c : image) c = static_cast<char>(random());
    // Some images get a matching file check, so the entries are loaded too.
    if (round % 2 == 0 && image.size() >= 4) {
      // The check is summed over whole entries only: a 100-byte image gives (100 - 4) / 17 = 5
      // entries, or 85 bytes.
      size_t whole = (image.size() - 4) / 17 * 17;
      uint32_t check = ~Crc32Update(0xFFFFFFFFu, image.data() + 4, whole);
      image.replace(0, 4, LittleEndian(check));
    }
    ChecksumList list;
    ChecksumLoad result = ParseChecksumFile(image, list);
    if (result == ChecksumLoad::kLoaded) {
      ++loaded;
      EXPECT_EQ((image.size() - 4) / 17, list.nodes.size());
      for (const CrcListNode& node : list.nodes) EXPECT_LE(node.name.size(), 12u);
    } else {
      EXPECT_TRUE(list.nodes.empty());
    }
  }
  // About 2500 even rounds get a matching check, so more than 1000 loads are expected.
  EXPECT_GT(loaded, 1000);
}

TEST(ProgramCrcTest, VerdictsPerProgram) {
  ScopedTempDir dir;
  WriteFile("bin/unzip", "unzip program");
  WriteFile("bin/arj", "arj program");
  WriteFile("bin/Lha.exe", "lha program");
  // Produces the final CRC-32 as FileCrc32 gives it, which is what a stored entry is compared
  // against.
  auto crcOf = [](const std::string& text) {
    return ~Crc32Update(0xFFFFFFFFu, text.data(), text.size());
  };
  ChecksumList list;
  list.nodes = {{"UNZIP", crcOf("unzip program")},
                {"ARJ", crcOf("an older arj")},
                {"LHA.EXE", crcOf("lha program")},
                {"LHA.EXE", 0},
                {"GONE", 1}};
  EXPECT_TRUE(TestProgramCrc(list, "bin/unzip"));
  EXPECT_EQ(1u, list.nodes[0].passed.size());
  // The CRC differs, so the program fails and no pass is recorded.
  EXPECT_FALSE(TestProgramCrc(list, "bin/arj"));
  EXPECT_TRUE(list.nodes[1].passed.empty());
  EXPECT_TRUE(TestProgramCrc(list, dir.path() + "/bin/Lha.exe"));  // key upper-cased; first entry
  EXPECT_TRUE(TestProgramCrc(list, "bin/unlisted"));
  // The name is listed but no such file exists, so the check fails.
  EXPECT_FALSE(TestProgramCrc(list, "bin/gone"));  // listed but unreadable: never passes
  EXPECT_TRUE(list.nodes[4].passed.empty());
  // A pass belongs to the file read: another file of its name, or the same
  // one changed, is read again.
  EXPECT_TRUE(TestProgramCrc(list, "bin/unzip"));
  WriteFile("other/unzip", "another unzip");
  // The path is new, so the file is read, and its CRC does not match.
  EXPECT_FALSE(TestProgramCrc(list, "other/unzip"));
  WriteFile("bin/unzip", "changed afterwards");
  // The rewritten file is read again and its new contents no longer match.
  EXPECT_FALSE(TestProgramCrc(list, "bin/unzip"));
}

TEST(ProgramCrcTest, KeyIsCutToTwelveCharacters) {
  ScopedTempDir dir;
  WriteFile("averylongprogramname", "x");
  ChecksumList list;
  list.nodes = {{"AVERYLONGPRO", 0}};
  // The name is found under its 12-character key: an unlisted program would pass, but here CRC 0
  // fails against the file's real CRC.
  EXPECT_FALSE(TestProgramCrc(list, "averylongprogramname"));
}

TEST(LocateFileTest, SearchOrder) {
  ScopedTempDir dir;
  WriteFile("here/tool", "");
  WriteFile("first/tool", "");
  WriteFile("second/other", "");
  WriteFile("second/tool", "");
  WriteFile("isdir/inner/x", "");
  // The empty PATH piece is dropped; "first" comes before "second", so "tool" is found there.
  ScopedEnvironment path("PATH", "nowhere::" + dir.path() + "/first:" + dir.path() + "/second");
  const struct {
    std::string name;
    bool found;
    std::string path;
  } cases[] = {
      {"here/tool", true, "here/tool"},
      {"tool", true, dir.path() + "/first/tool"},
      {"other", true, dir.path() + "/second/other"},
      {"isdir", false, "isdir"},
      {"isdir/inner", false, "isdir/inner"},
      {"TOOL", false, "TOOL"},
      {"/no/such/tool", false, "/no/such/tool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string found = "unchanged";
    EXPECT_EQ(c.found, LocateFile(c.name, &found));
    EXPECT_EQ(c.path, found);
  }
  // An empty name leaves the output untouched.
  std::string found = "unchanged";
  EXPECT_FALSE(LocateFile("", &found));
  EXPECT_EQ("unchanged", found);
  EXPECT_FALSE(PlainFileExists(""));
  EXPECT_FALSE(PlainFileExists("isdir"));
  EXPECT_TRUE(PlainFileExists("here/tool"));
}

/// Keeps what the message line would show, and nothing else.
class MessageLine : public Console {
 public:
  void ShowMessage(std::string_view text, uint8_t, bool) override { shown = text; }
  void LogLine(std::string_view) override {}
  void ShowFatal(std::string_view, std::string_view) override {}
  bool DrawsOn(FILE*) const override { return false; }
  std::string shown;
};

/// A scratch folder with PATH and VELM under the test's control.
class LoadTest : public testing::Test {
 protected:
  ScopedTempDir dir;
  // PATH points at a directory inside the scratch folder, so the PATH stage of LocateFile finds
  // nothing from the host.
  ScopedEnvironment path{"PATH", dir.path() + "/empty"};
  MessageLine console;
  Reporter r;
  ChecksumList list;
  bool verify = true;
  void SetUp() override { r.console = &console; }
};

TEST_F(LoadTest, FoundThroughVelmDirectoriesCaseBlind) {
  // A directory named like the list is skipped, and the case-blind match is found in cfg2, reached
  // through a ';'-separated entry.
  WriteFile("cfg/velm.crc/x", "");  // a directory of that name does not count
  WriteFile("cfg2/Velm.Crc", MakeImage(kThree));
  ScopedEnvironment velm("VELM", "missing:cfg;" + dir.path() + "/cfg2");
  LoadChecksumFile(r, list, verify, {});
  EXPECT_TRUE(verify);
  EXPECT_EQ(kThree, Loaded(list));
}

// Each step adds a file in a place searched earlier and shows that it wins: the state directory
// first, then beside the configuration, then the current directory.
TEST_F(LoadTest, FoundBesideTheConfigurationThenInTheStateDirectoryLast) {
  const std::vector<std::string> lastPlaces = {dir.path() + "/conf", dir.path() + "/state"};
  WriteFile("state/VELM.CRC", MakeImage({{"STATE", 2}}));
  ScopedEnvironment velm("VELM", "");
  LoadChecksumFile(r, list, verify, lastPlaces);
  EXPECT_TRUE(verify);
  EXPECT_EQ((Listing{{"STATE", 2}}), Loaded(list));

  WriteFile("conf/velm.crc", MakeImage(kThree));
  list.nodes.clear();
  LoadChecksumFile(r, list, verify, lastPlaces);
  EXPECT_EQ(kThree, Loaded(list));

  WriteFile("VELM.CRC", MakeImage({{"HERE", 1}}));
  list.nodes.clear();
  LoadChecksumFile(r, list, verify, lastPlaces);
  EXPECT_EQ((Listing{{"HERE", 1}}), Loaded(list));
}

// The current directory is searched before the VELM directories.
TEST_F(LoadTest, CurrentDirectoryFirst) {
  WriteFile("VELM.CRC", MakeImage({{"HERE", 1}}));
  WriteFile("cfg/VELM.CRC", MakeImage(kThree));
  ScopedEnvironment velm("VELM", "cfg");
  LoadChecksumFile(r, list, verify, {});
  EXPECT_EQ((Listing{{"HERE", 1}}), Loaded(list));
}

TEST_F(LoadTest, MissingFileDisablesChecking) {
  ScopedEnvironment velm("VELM", "");
  LoadChecksumFile(r, list, verify, {});
  EXPECT_FALSE(verify);
  EXPECT_TRUE(list.nodes.empty());
  EXPECT_EQ("* ERROR *    Unable to locate VELM.CRC - CRC validation disabled.",
            console.shown);
}

TEST_F(LoadTest, CorruptFileEndsTheRunWithCodeFive) {
  std::string image = MakeImage(kThree);
  // Byte 10 lies inside the first entry, so the file check fails.
  image[10] ^= 1;
  WriteFile("VELM.CRC", image);
  try {
    LoadChecksumFile(r, list, verify, {});
    FAIL() << "loaded a corrupt file";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(ExitCode::cannotWork, e.code);
  }
  EXPECT_TRUE(list.nodes.empty());
}

TEST_F(LoadTest, ShortFileIsARunTimeError) {
  // Three bytes fall short of the 4-byte check, which raises a run-time error that names the file.
  WriteFile("VELM.CRC", "abc");
  try {
    LoadChecksumFile(r, list, verify, {});
    FAIL() << "loaded a 3-byte file";
  } catch (const RunError& e) {
    EXPECT_EQ(100, e.code);
    EXPECT_NE(std::string(e.what()).find("VELM.CRC"), std::string::npos);
  }
}

}  // namespace
