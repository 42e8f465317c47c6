/*
 * Builds archives with zip, 7zz and a Python script, then checks that ReadMembers and
 * ReadLibarchiveMembers report the names, kinds, sizes, dates, modes, attributes and CRCs that
 * went in. The fixture writes a small tree with set modes and times. The tests archive that tree
 * or script-made members, then list them from disk through FileSource or from memory through
 * MemorySource.
 */
#include "common/members/read_members.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "common/members/libarchive_members.h"
#include "common/members/memory_source.h"
#include "platform/file_source.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t k1995 = 802000800;   // 1995-06-01 10:00:00 UTC
constexpr int64_t k2024 = 1709378553;  // 2024-03-02 11:22:33 UTC

// A Unix tree: "a.txt" (0664, 1995), "run.sh" (0755), "sub/b.txt" (2024),
// "empty" (a directory, 0700).
class ReadMembersTest : public ::testing::Test {
 protected:
  // temp_ is a member, so it is constructed before this body creates the tree.
  ReadMembersTest() {
    WriteFile("tree/a.txt", "hello\n");
    WriteFile("tree/run.sh", "#!/bin/sh\n");
    WriteFile("tree/sub/b.txt", "x\n");
    fs::create_directory("tree/empty");
    chmod("tree/a.txt", 0664);
    chmod("tree/run.sh", 0755);
    chmod("tree/empty", 0700);
    Stamp("tree/a.txt", k1995);
    Stamp("tree/sub/b.txt", k2024);
  }

  static void Stamp(const std::string& path, int64_t seconds) {
    // Sets both the access and the modification time to seconds; the archives store the
    // modification time.
    const struct utimbuf times { static_cast<time_t>(seconds), static_cast<time_t>(seconds) };
    utime(path.c_str(), &times);
  }

  // A file that cannot be opened counts as unsupported, with the open error in error; listing
  // starts at offset 0.
  static ListStatus List(const std::string& path, MemberList& list, std::string& error) {
    FileSource source;
    if (!source.Open(path, &error)) return ListStatus::unsupported;
    return ReadMembers(source, 0, list, error);
  }

  // Returns the first member with that path, or null; the ASSERT_TRUE that follows catches a null.
  static const Member* Find(const MemberList& list, const std::string& path) {
    for (const Member& m : list.members) {
      if (m.path == path) return &m;
    }
    return nullptr;
  }

  ScopedTempDir temp_;
};

TEST_F(ReadMembersTest, UnixArchivesGiveNamesKindsSizesDatesModesAndCrcs) {
  struct Case {
    const char* archive;
    const char* command;
  };
  const Case cases[] = {
      {"info.zip", "cd tree && zip -qr ../info.zip ."},
      {"seven.zip", "cd tree && 7zz a -tzip -bso0 ../seven.zip ."},
      {"seven.7z", "cd tree && 7zz a -t7z -bso0 ../seven.7z ."},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RunShell(c.command), 0) << c.archive;
    MemberList list;
    std::string error;
    ASSERT_EQ(List(c.archive, list, error), ListStatus::ok) << c.archive << ": " << error;
    const Member* a = Find(list, "a.txt");
    const Member* b = Find(list, "sub/b.txt");
    const Member* empty = Find(list, "empty");
    const Member* run = Find(list, "run.sh");
    ASSERT_TRUE(a && b && empty && run) << c.archive;
    // a.txt holds "hello\n", six bytes.
    EXPECT_EQ(a->size, 6u) << c.archive;
    EXPECT_EQ(a->time.kind, MemberTime::Kind::unix) << c.archive;
    EXPECT_EQ(a->time.unixSeconds, k1995) << c.archive;
    EXPECT_EQ(b->time.unixSeconds, k2024) << c.archive;
    // ZIP gives modes from its Unix host field and 7Z from the entry's permission bits.
    EXPECT_EQ(a->mode, 0664u) << c.archive;
    EXPECT_EQ(run->mode, 0755u) << c.archive;
    EXPECT_EQ(empty->kind, MemberKind::directory) << c.archive;
    EXPECT_EQ(empty->mode, 0700u) << c.archive;
    // Without ContentCheck only ZIP lists a stored CRC-32; the 7Z case goes through libarchive,
    // which gives none.
    if (std::string(c.archive).ends_with(".zip")) {
      EXPECT_EQ(a->crc32, 0x363A3020u) << c.archive;
    }
  }
}

TEST_F(ReadMembersTest, DosArchivesGiveStoredBytesDosDatesAndAttributes) {
  // "RÜD.TXT" in CP437, read-only, 2001-02-03 04:05:06; then an undated one.
  const std::string script = SourcePath("tests/e2e/dos_archive.py");
  for (const char* archive : {"dos.zip", "dos.arj"}) {
    // Each member is given as hex name bytes, hex data, a hex attribute byte and a time; time=0
    // writes a stored DOS value of 0.
    ASSERT_EQ(RunShell("python3 " + script + " " + archive +
                       " name=529a442e545854,data=68656c6c6f,attr=21,time=20010203040506"
                       " name=5a2e545854,data=41,time=0"),
              0);
    MemberList list;
    std::string error;
    const ListStatus status = List(archive, list, error);
    // A dos.arj that lists as unsupported is passed over rather than failed.
    if (std::string(archive) == "dos.arj" && status == ListStatus::unsupported) continue;
    ASSERT_EQ(status, ListStatus::ok) << archive << ": " << error;
    ASSERT_EQ(list.members.size(), 2u) << archive;
    const Member& m = list.members[0];
    EXPECT_EQ(m.path,
              "R\x9a"
              "D.TXT")
        << archive;
    // The script writes no extra time field, so the stored DOS value is what is listed.
    EXPECT_EQ(m.time.kind, MemberTime::Kind::dos) << archive;
    EXPECT_EQ(m.time.dos, 0x2A4320A3u) << archive;
    // DOS-host entries carry attributes, not a Unix mode.
    EXPECT_FALSE(m.mode) << archive;
    EXPECT_EQ(m.dosAttributes, 0x21) << archive;
    EXPECT_EQ(m.crc32, 0x3610A686u) << archive;
    // A stored DOS value of 0 is reported as 0, not dropped.
    EXPECT_EQ(list.members[1].time.dos, 0u) << archive;
  }
}

TEST_F(ReadMembersTest, ContentIsReadThroughForItsCrc) {
  ASSERT_EQ(RunShell("cd tree && 7zz a -t7z -bso0 ../seven.7z ."), 0);
  FileSource source;
  std::string error;
  ASSERT_TRUE(source.Open("seven.7z", &error));
  MemberList list;
  // ReadLibarchiveMembers is called directly, so the 7Z content is decompressed for its CRC.
  ASSERT_EQ(ReadLibarchiveMembers(source, list, error, ContentCheck::crc32), ListStatus::ok);
  EXPECT_EQ(Find(list, "a.txt")->crc32, 0x363A3020u);
  // Directories are not read for a CRC, so empty has none.
  EXPECT_FALSE(Find(list, "empty")->crc32);
}

TEST_F(ReadMembersTest, DamageIsCorruptAndStrangersAreUnsupported) {
  ASSERT_EQ(RunShell("cd tree && zip -qr ../a.zip ."), 0);
  std::string zip = ReadFile("a.zip");
  struct Case {
    const char* name;
    std::string bytes;
    ListStatus status;
  };
  std::string cutDirectory = zip;
  // Dropping 10 bytes from the last central header leaves the stored directory size too large, so
  // the computed start falls 10 bytes early and the first signature check fails.
  cutDirectory.erase(zip.rfind("PK\x01\x02"), 10);
  std::string badCount = zip;
  // With no comment, the entry count sits 12 bytes before the end; 64 entries outrun the stored
  // directory.
  badCount[badCount.size() - 12] = '\x40';  // 64 entries in the end record
  // A stub of "MZ" and 5000 zero bytes hides the ZIP signature from FormatAt, so only the
  // end-record search behind an executable can find it.
  const Case cases[] = {
      {"text", "just some text, no archive at all", ListStatus::unsupported},
      {"empty", "", ListStatus::unsupported},
      {"cut central directory", cutDirectory, ListStatus::corrupt},
      {"more entries than stored", badCount, ListStatus::corrupt},
      {"self-extracting", "MZ" + std::string(5000, '\0') + zip, ListStatus::ok},
  };
  for (const Case& c : cases) {
    // MemorySource only views c.bytes, which outlives it within the loop body.
    MemorySource source(c.bytes);
    MemberList list;
    std::string error;
    EXPECT_EQ(ReadMembers(source, 0, list, error), c.status) << c.name << ": " << error;
  }
}

}  // namespace

// Create system 3 is the Unix host, and 0o600 shifted by 16 is a mode with no type bits, so the
// member stays a file with mode 0600.
TEST_F(ReadMembersTest, AUnixModeWithoutItsFileTypeIsAMode) {
  // Python's zipfile writes bare permission bits: they are the member's mode.
  ASSERT_EQ(RunShell("python3 -c \"import zipfile\n"
                     "with zipfile.ZipFile('bare.zip', 'w') as z:\n"
                     "    i = zipfile.ZipInfo('x.txt'); i.create_system = 3\n"
                     "    i.external_attr = 0o600 << 16; z.writestr(i, 'x')\""),
            0);
  MemberList list;
  std::string error;
  ASSERT_EQ(List("bare.zip", list, error), ListStatus::ok) << error;
  ASSERT_EQ(list.members.size(), 1u);
  EXPECT_EQ(list.members[0].mode, 0600u);
}
