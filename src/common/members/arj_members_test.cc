/*
 * Tests the ARJ lister on archives written by Debian's arj and by tests/e2e/dos_archive.py, read
 * through FileSource or in memory through List. MakeTree builds a Unix tree with known modes and
 * times. ArjListing parses `arj v` and OurEntry renders each member in the same words, so whole
 * listings can be compared as maps. Further tests cover the host byte, a self-extracting stub and
 * special files. A damage table follows each edit with Reseal, so that the header CRC still passes
 * and the chosen field is the one that fails.
 */
#include "common/members/arj_members.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/members/memory_source.h"
#include "platform/file_source.h"
#include "test_util.h"

namespace {

// Each byte becomes two lowercase hex digits, the form the archive script takes names and data in:
// "A." gives "412e".
std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// zlib's CRC-32 from 0, the value the reader keeps in crc32.
uint32_t Crc32(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

/// Lists `bytes`; `error` empty on success.
ListStatus List(const std::string& bytes, MemberList& list, std::string& error) {
  MemorySource source(bytes);
  return ReadArjMembers(source, list, error);
}

/// Lists an archive file the way velm does, through the file source.
MemberList ListFile(const std::string& path) {
  // The checks are EXPECTs, so a failed open or listing still returns the list, possibly empty,
  // for the caller's own checks.
  FileSource source;
  std::string error;
  EXPECT_TRUE(source.Open(path, &error)) << error;
  MemberList list;
  EXPECT_EQ(ListStatus::ok, ReadArjMembers(source, list, error)) << error;
  EXPECT_EQ("", error);
  return list;
}

/// An ARJ written by tests/e2e/dos_archive.py, from an MS-DOS host.
std::string DosArj(const std::vector<std::string>& specs) {
  // Each spec is wrapped in single quotes for the shell, and hex keeps arbitrary name and data
  // bytes out of that quoting; the script writes dos.arj in the current directory, which is then
  // read back.
  std::string command = "python3 '" + SourcePath("tests/e2e/dos_archive.py") + "' dos.arj";
  for (const std::string& spec : specs) command += " '" + spec + "'";
  std::string output;
  EXPECT_EQ(0, RunShell(command, &output)) << output;
  return ReadFile("dos.arj");
}

/// Runs Debian's arj with `arguments`; its standard input is empty so that it never waits.
std::string Arj(const std::string& arguments) {
  std::string output;
  EXPECT_EQ(0, RunShell("arj " + arguments + " </dev/null", &output)) << output;
  return output;
}

// The first member with exactly this path, or nullptr.
const Member* Find(const MemberList& list, const std::string& path) {
  for (const Member& m : list.members) {
    if (m.path == path) return &m;
  }
  return nullptr;
}

/// A Unix-made tree: dates across the decades, an executable, a 0664 file, a
/// directory with a file, an empty directory.
struct TreeFile {
  const char* path;
  const char* content;  ///< nullptr: a directory
  mode_t mode;
  int64_t seconds;  ///< modification time, UTC
};
const TreeFile kTree[] = {
    {"old.txt", "from 1995\n", 0644, 803219696},               // 1995-06-15 12:34:56
    {"run.sh", "#!/bin/sh\necho hi\n", 0755, 978404645},       // 2001-01-02 03:04:05
    {"docs/notes.txt", "group writable\n", 0664, 1562577011},  // 2019-07-08 09:10:11
    {"docs", nullptr, 0775, 1709251198},                       // 2024-02-29 23:59:58
    {"empty", nullptr, 0700, 1709251198},
};

void MakeTree() {
  for (const TreeFile& f : kTree) {
    if (f.content != nullptr) WriteFile(f.path, f.content);
  }
  // All files are written before any stamp is set, since adding notes.txt to docs would change the
  // directory's own time; mkdir may find docs already made, which EEXIST accepts.
  for (const TreeFile& f : kTree) {
    if (f.content == nullptr && mkdir(f.path, 0700) != 0) {
      ASSERT_EQ(EEXIST, errno) << f.path;
    }
    // chmod gives exact modes such as 0664 regardless of the umask, and touch -h stamps the path
    // itself without following a link.
    ASSERT_EQ(0, chmod(f.path, f.mode)) << f.path;
    const std::string stamp = "touch -h -d @" + std::to_string(f.seconds) + " '" + f.path + "'";
    ASSERT_EQ(0, RunShell(stamp)) << stamp;
  }
}

TEST(ArjMembersTest, UnixHostArchiveGivesUnixTimesModesAndDirectories) {
  ScopedTempDir dir;
  ASSERT_EQ(0, mkdir("tree", 0755));
  // Archiving from inside tree names members relative to it, as kTree's paths are, and the quoted
  // '*' reaches arj unexpanded by the shell.
  ASSERT_EQ(0, chdir("tree"));
  MakeTree();
  // -a1 stores directories (empty ones too) with their dates and modes.
  Arj("a -r -a1 -y ../unix.arj '*'");
  ASSERT_EQ(0, chdir(".."));
  // unix.arj was written in the parent, so it is listed from there.
  const MemberList list = ListFile("unix.arj");
  ASSERT_EQ(std::size(kTree), list.members.size());
  for (const TreeFile& f : kTree) {
    const Member* m = Find(list, f.path);
    ASSERT_NE(nullptr, m) << f.path;
    EXPECT_EQ(f.content ? MemberKind::file : MemberKind::directory, m->kind) << f.path;
    EXPECT_EQ(MemberTime::Kind::unix, m->time.kind) << f.path;
    EXPECT_EQ(f.seconds, m->time.unixSeconds) << f.path;
    EXPECT_EQ(std::optional<uint32_t>(f.mode), m->mode) << f.path;
    EXPECT_FALSE(m->dosAttributes) << f.path;
    // Files must carry their content's size and CRC-32, directories a zero size and no CRC.
    if (f.content != nullptr) {
      EXPECT_EQ(std::string(f.content).size(), m->size) << f.path;
      EXPECT_EQ(std::optional<uint32_t>(Crc32(f.content)), m->crc32) << f.path;
    } else {
      EXPECT_EQ(0u, m->size) << f.path;
      EXPECT_FALSE(m->crc32) << f.path;
    }
  }
}

/// What `arj v` says of each member: name -> "size date time attributes".
std::map<std::string, std::string> ArjListing(const std::string& archive) {
  std::map<std::string, std::string> entries;
  std::istringstream lines(Arj("v " + archive));
  std::string line;
  std::string name;
  while (std::getline(lines, line)) {
    // An entry starts with a line of three digits and ')' at index 3, with the name from index 5;
    // the next line holds its columns.
    if (line.size() > 5 && line[3] == ')' &&
        std::all_of(line.begin(), line.begin() + 3,
                    [](unsigned char c) { return std::isdigit(c) != 0; })) {
      name = line.substr(5);
    } else if (!name.empty()) {
      std::istringstream fields(line);
      std::string revision, host, original, compressed, ratio, date, time, attributes;
      fields >> revision >> host >> original >> compressed >> ratio >> date >> time;
      // Only a Unix host has a mode column; the next column is arj's own flags.
      if (fields >> attributes && attributes.size() != 10) attributes.clear();
      entries[name] = original + " " + date + " " + time + " " + attributes;
      // With the name cleared, later lines are ignored until the next numbered entry.
      name.clear();
    }
  }
  return entries;
}

/// The same entry as ours, in arj's words (dates in local time, as arj shows them).
std::string OurEntry(const Member& m) {
  char when[32];
  // Unix seconds are shown in local time; a DOS stamp is decoded field by field: two-digit year
  // from 1980 in bits 25-31, month 21-24, day 16-20, hour 11-15, minute 5-10, and bits 0-4
  // counting two-second steps.
  if (m.time.kind == MemberTime::Kind::unix) {
    const time_t seconds = static_cast<time_t>(m.time.unixSeconds);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::strftime(when, sizeof when, "%y-%m-%d %H:%M:%S", &local);
  } else {
    const uint32_t d = m.time.dos;
    std::snprintf(when, sizeof when, "%02u-%02u-%02u %02u:%02u:%02u", ((d >> 25) + 80) % 100,
                  (d >> 21) & 15, (d >> 16) & 31, (d >> 11) & 31, (d >> 5) & 63, (d & 31) * 2);
  }
  std::string attributes;
  // A kind letter, d or -, is followed by mode bits 8 down to 0 as rwx letters: 0755 on a file
  // reads -rwxr-xr-x.
  if (m.mode) {
    const char* kinds = m.kind == MemberKind::directory ? "d" : "-";
    attributes = kinds;
    const char* letters = "rwxrwxrwx";
    for (int bit = 8; bit >= 0; --bit) attributes += (*m.mode >> bit & 1) ? letters[8 - bit] : '-';
  }
  return std::to_string(m.size) + " " + when + " " + attributes;
}

TEST(ArjMembersTest, AgreesWithArjsOwnListing) {
  ScopedTempDir dir;
  ASSERT_EQ(0, mkdir("tree", 0755));
  ASSERT_EQ(0, chdir("tree"));
  MakeTree();
  Arj("a -r -a1 -y ../unix.arj '*'");
  ASSERT_EQ(0, chdir(".."));
  DosArj({"name=" + Hex("DIR/A.TXT") + ",data=" + Hex("hello") + ",pathsym=1,time=20010203040506",
          "name=" + Hex("B.TXT") + ",attr=21,time=19991231235958"});
  // For each archive, arj's listing must match ours name for name: size, date, time and any mode.
  for (const char* archive : {"unix.arj", "dos.arj"}) {
    const std::map<std::string, std::string> theirs = ArjListing(archive);
    std::map<std::string, std::string> ours;
    for (const Member& m : ListFile(archive).members) ours[m.path] = OurEntry(m);
    EXPECT_EQ(theirs, ours) << archive;
  }
}

TEST(ArjMembersTest, DosHostArchiveGivesDosDatesAndAttributes) {
  ScopedTempDir dir;
  // Backslash names from a DOS host must come out with '/', and time=0 must stay the zero stamp.
  const std::string bytes = DosArj({
      "name=" + Hex("DIR\\A.TXT") + ",data=" + Hex("hello") + ",attr=21,time=20010203040506",
      "name=" + Hex("DIR\\SUB") + ",type=dir,time=19950615123456",
      "name=" + Hex("NEW\\B.TXT") + ",pathsym=1,data=" + Hex("x"),
      "name=" + Hex("ZERO.TXT") + ",time=0",
  });
  MemberList list;
  std::string error;
  ASSERT_EQ(ListStatus::ok, List(bytes, list, error)) << error;
  struct {
    const char* path;
    MemberKind kind;
    uint64_t size;
    uint32_t dos;
    uint8_t attributes;
  } expected[] = {
      {"DIR/A.TXT", MemberKind::file, 5, 0x2A4320A3, 0x21},
      {"DIR/SUB", MemberKind::directory, 0, 0x1ECF645C, 0x10},
      {"NEW/B.TXT", MemberKind::file, 1, 0x1ECF645C, 0x20},
      {"ZERO.TXT", MemberKind::file, 0, 0, 0x20},
  };
  // Members are expected in archive order, so each index matches its spec.
  ASSERT_EQ(std::size(expected), list.members.size());
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Member& m = list.members[i];
    EXPECT_EQ(expected[i].path, m.path);
    EXPECT_EQ(expected[i].kind, m.kind) << m.path;
    EXPECT_EQ(expected[i].size, m.size) << m.path;
    EXPECT_EQ(MemberTime::Kind::dos, m.time.kind) << m.path;
    EXPECT_EQ(expected[i].dos, m.time.dos) << m.path;
    EXPECT_EQ(std::optional<uint8_t>(expected[i].attributes), m.dosAttributes) << m.path;
    EXPECT_FALSE(m.mode) << m.path;
  }
  // Only the member with data is checked for its CRC.
  EXPECT_EQ(std::optional<uint32_t>(Crc32("hello")), list.members[0].crc32);
}

TEST(ArjMembersTest, HostByteDecidesTheDateAndModeFields) {
  ScopedTempDir dir;
  constexpr uint32_t kDos = 0x1ECF645C;  // 1995-06-15 12:34:56
  constexpr int64_t kUnix = 803219696;   // the same moment, UTC
  struct {
    int host;
    bool unix;     ///< the date is Unix seconds and the field a Unix mode
    bool dosLike;  ///< the field holds the DOS attribute byte
  } hosts[] = {
      {0, false, true},   // MS-DOS
      {2, true, false},   // UNIX
      {3, false, false},  // Amiga: attributes of its own
      {5, false, true},   // OS/2
      {8, true, false},   // NeXT
      {10, false, true},  // Windows 95
      {11, false, true},  // Windows NT
  };
  // One member per host, named after it, in one archive.
  std::vector<std::string> specs;
  // Each member is named H followed by its host number; Unix hosts get Unix seconds and a mode
  // field, the others a DOS date and an attribute byte.
  for (const auto& h : hosts) {
    const std::string when = h.unix ? "unixtime=" + std::to_string(kUnix) : "time=19950615123456";
    specs.push_back("name=" + Hex("H" + std::to_string(h.host)) + ",host=" +
                    std::to_string(h.host) + "," + when + ",attr=" + (h.unix ? "11ed" : "21"));
  }
  const std::string bytes = DosArj(specs);
  MemberList list;
  std::string error;
  ASSERT_EQ(ListStatus::ok, List(bytes, list, error)) << error;
  ASSERT_EQ(std::size(hosts), list.members.size());
  const std::map<std::string, std::string> theirs = ArjListing("dos.arj");
  for (size_t i = 0; i < std::size(hosts); ++i) {
    const auto& h = hosts[i];
    const Member& m = list.members[i];
    ASSERT_EQ("H" + std::to_string(h.host), m.path);
    if (h.unix) {
      EXPECT_EQ(MemberTime::Kind::unix, m.time.kind) << m.path;
      EXPECT_EQ(kUnix, m.time.unixSeconds) << m.path;
      // The reader masks the field with 07777, which must leave 0755.
      EXPECT_EQ(std::optional<uint32_t>(0755), m.mode) << m.path;
    } else {
      EXPECT_EQ(MemberTime::Kind::dos, m.time.kind) << m.path;
      EXPECT_EQ(kDos, m.time.dos) << m.path;
      EXPECT_FALSE(m.mode) << m.path;
    }
    // Only DOS-like hosts keep the attribute byte; the Amiga host (3) keeps neither it nor a mode.
    EXPECT_EQ(h.dosLike ? std::optional<uint8_t>(0x21) : std::nullopt, m.dosAttributes) << m.path;
    // Debian's arj reads the host byte the same way: size and date agree.
    ASSERT_TRUE(theirs.count(m.path)) << m.path;
    // With no data the size is "0", so 19 characters cover size, space and the 17-character date
    // and time, stopping before any mode column.
    EXPECT_EQ(OurEntry(m).substr(0, 19), theirs.at(m.path).substr(0, 19)) << m.path;
  }
}

TEST(ArjMembersTest, SelfExtractingArchiveIsFoundAfterItsStub) {
  ScopedTempDir dir;
  const std::string archive = DosArj({"name=" + Hex("A.TXT") + ",data=" + Hex("abc")});
  // A stub with false starts: an id with a huge size, and a header whose CRC is wrong.
  std::string stub =
      "MZ" + std::string(500, '\x90') + "\x60\xEA\xFF\xFF" + std::string("\x60\xEA\x22\x00", 4);
  // The second false start is followed by 40 bytes of the real main header's fields, so it passes
  // the quick byte tests and only its CRC turns it away; 300 zero bytes then lead into the real
  // archive.
  stub += archive.substr(4, 40) + std::string(300, '\0');
  MemberList plain, sfx;
  std::string error;
  ASSERT_EQ(ListStatus::ok, List(archive, plain, error)) << error;
  // With the stub in front, the same archive must list the same single member.
  ASSERT_EQ(ListStatus::ok, List(stub + archive, sfx, error)) << error;
  ASSERT_EQ(1u, sfx.members.size());
  EXPECT_EQ("A.TXT", sfx.members[0].path);
  EXPECT_EQ(3u, sfx.members[0].size);
  // 2000 bytes of 0x60 match the first id byte at every position but never the second, so the
  // whole search fails and says so.
  EXPECT_EQ(ListStatus::corrupt, List(std::string(2000, '\x60'), plain, error));
  EXPECT_NE(std::string::npos, error.find("no ARJ main header")) << error;
}

TEST(ArjMembersTest, SpecialFilesAreListedAsTheyUnpack) {
  ScopedTempDir dir;
  ASSERT_EQ(0, mkdir("tree", 0755));
  WriteFile("tree/target.txt", "linked content\n");
  ASSERT_EQ(0, symlink("target.txt", "tree/symlink"));
  ASSERT_EQ(0, link("tree/target.txt", "tree/hardlink"));
  ASSERT_EQ(0, mkfifo("tree/fifo", 0640));
  ASSERT_EQ(0, chdir("tree"));
  // -2s keeps symbolic links as links.
  Arj("a -a1 -2s -y ../special.arj '*'");
  ASSERT_EQ(0, chdir(".."));
  const MemberList list = ListFile("special.arj");
  // Four members: target.txt, symlink, hardlink and fifo.
  ASSERT_EQ(4u, list.members.size());
  const Member* link = Find(list, "symlink");
  ASSERT_NE(nullptr, link);
  EXPECT_EQ(MemberKind::link, link->kind);
  // A symbolic link's size is its target's length, 10 for target.txt.
  EXPECT_EQ(std::string("target.txt").size(), link->size);
  const Member* fifo = Find(list, "fifo");
  ASSERT_NE(nullptr, fifo);
  EXPECT_EQ(MemberKind::special, fifo->kind);
  EXPECT_EQ(std::optional<uint32_t>(0640), fifo->mode);
  // arj stores the second name of a file as a link to the first: both unpack to the content.
  for (const char* name : {"target.txt", "hardlink"}) {
    // Which of the two names arj stores as the file is not assumed: both must show the 15 bytes of
    // "linked content\n" and their CRC.
    const Member* m = Find(list, name);
    ASSERT_NE(nullptr, m) << name;
    EXPECT_EQ(MemberKind::file, m->kind) << name;
    EXPECT_EQ(15u, m->size) << name;
    EXPECT_EQ(std::optional<uint32_t>(Crc32("linked content\n")), m->crc32) << name;
  }
}

/// Recomputes the CRC of the basic header at `offset` after a change to it.
void Reseal(std::string& bytes, size_t offset) {
  // Reads the header size little-endian from bytes 2 and 3, hashes that many bytes after the id
  // and size, and writes the CRC little-endian right after them; after a change to the size bytes
  // it would hash and overwrite a different span.
  const size_t size = static_cast<unsigned char>(bytes[offset + 2]) |
                      static_cast<unsigned char>(bytes[offset + 3]) << 8;
  const uint32_t crc = Crc32(bytes.substr(offset + 4, size));
  for (int i = 0; i < 4; ++i) bytes[offset + 4 + size + i] = static_cast<char>(crc >> (8 * i));
}

TEST(ArjMembersTest, DamageIsCorruptOrUnsupportedWithItsOffset) {
  ScopedTempDir dir;
  const std::string good = DosArj({"name=" + Hex("A.TXT") + ",data=" + Hex("abc")});
  // The main header is its id and size, 30 fixed bytes, "DOS.ARJ", an empty
  // comment, its CRC and an empty extended header: the member's header follows at 49.
  constexpr size_t kMember = 49;
  ASSERT_EQ('\x60', good[kMember]);
  // The name follows the member's id, size and 30 fixed fields; "A.TXT" is five bytes, so name+5
  // and name+6 are the name's and the comment's terminators, and overwriting both leaves no NUL.
  const size_t name = kMember + 4 + 30;
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    ListStatus status;
    const char* error;
  } cases[] = {
      {"header CRC flipped", [](std::string& b) { b[kMember + 4 + 8] ^= 1; }, ListStatus::corrupt,
       "header CRC mismatch at offset 49"},
      {"name without terminator",
       [](std::string& b) {
         b[name + 5] = 'X';
         b[name + 6] = 'Y';
         Reseal(b, kMember);
       },
       ListStatus::corrupt, "name without terminator at offset 49"},
      {"first header size too small",
       [](std::string& b) {
         // Byte 0 of the basic header is the first header size; 20 is below the 30 fixed fields.
         b[kMember + 4] = 20;
         Reseal(b, kMember);
       },
       ListStatus::corrupt, "first header size 20 does not fit at offset 49"},
      {"unknown file type",
       [](std::string& b) {
         // Byte 6 is the file type; 7 lies past the UNIX special type.
         b[kMember + 4 + 6] = 7;
         Reseal(b, kMember);
       },
       ListStatus::corrupt, "unknown file type 7 of A.TXT at offset 49"},
      {"unknown method",
       [](std::string& b) {
         // Byte 5 is the method; 5 is not among 0-4, 8 and 9.
         b[kMember + 4 + 5] = 5;
         Reseal(b, kMember);
       },
       ListStatus::corrupt, "unknown method 5 of A.TXT at offset 49"},
      {"data past the end",
       [](std::string& b) {
         // Byte 12 is the low byte of the packed size; 100 exceeds the three data bytes and the
         // 4-byte end header that are left.
         b[kMember + 4 + 12] = 100;
         Reseal(b, kMember);
       },
       ListStatus::corrupt, "member data runs past the end of the archive at offset 49"},
      {"header size over 2600", [](std::string& b) { b[kMember + 3] = 0x0B; }, ListStatus::corrupt,
       "header size 2853 outside 32..2600 at offset 49"},
      {"no header where one belongs", [](std::string& b) { b[kMember] = 'x'; }, ListStatus::corrupt,
       "no ARJ header at offset 49"},
      {"member split across volumes",
       [](std::string& b) {
         // Byte 4 holds the flags; 0x04 marks a member continued in the next volume.
         b[kMember + 4 + 4] = 0x04;
         Reseal(b, kMember);
       },
       ListStatus::volumes, "member A.TXT is split across volumes at offset 49"},
      {"volume of a set",
       [](std::string& b) {
         // The same flag on the main header at offset 0 makes the whole file one volume of a set.
         b[4 + 4] = 0x04;
         Reseal(b, 0);
       },
       ListStatus::volumes, "volume of a multi-volume archive at offset 0"},
      {"chapter archive",
       [](std::string& b) {
         // A nonzero byte 29 in the main header marks a chapter archive.
         b[4 + 29] = 1;
         Reseal(b, 0);
       },
       ListStatus::chapters, "chapter archive at offset 0"},
  };
  // In the size case, kMember+3 is the high byte of the size: 0x0B with a low byte of 37 (30
  // fixed, "A.TXT" and its NUL, the comment's NUL) gives 11 * 256 + 37 = 2853. The CRC-flip case
  // is left unsealed, so the mismatch stands.
  for (const Case& c : cases) {
    std::string bytes = good;
    c.change(bytes);
    MemberList list;
    std::string error;
    EXPECT_EQ(c.status, List(bytes, list, error)) << c.what;
    EXPECT_EQ(c.error, error) << c.what;
  }
  // Cut anywhere, the archive is corrupt, never read past its end.
  for (size_t length = 0; length < good.size(); ++length) {
    // Lengths run from 0 to one short of the whole archive, so every cut, even one inside the end
    // header, must be corrupt with a message.
    MemberList list;
    std::string error;
    EXPECT_EQ(ListStatus::corrupt, List(good.substr(0, length), list, error)) << length;
    EXPECT_FALSE(error.empty()) << length;
  }
}

}  // namespace
