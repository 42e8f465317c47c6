/*
 * Tests the ARC lister on archives made by the arc tool and on ones assembled here byte by byte.
 * Entry builds stored entries with Crc16 and Le, and List runs ReadArcMembers over them in memory.
 * ArcListing parses `arc v` so that OurEntry can render each member in the same words for one map
 * comparison. The damage test edits a known-good archive once per case and expects the exact error
 * with its offset. It then lists every truncated prefix and requires corrupt with a message.
 */
#include "common/members/arc_members.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "common/members/memory_source.h"
#include "platform/file_source.h"
#include "platform/files.h"
#include "test_util.h"

namespace {

/// ARC's CRC-16 (polynomial 0xA001, reflected, starting at 0).
uint16_t Crc16(const std::string& data) {
  // Each byte is XORed into the low end, then eight right shifts XOR 0xA001 back in whenever a 1
  // bit falls out; empty data leaves 0.
  uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// Writes the low `bytes` bytes of `value`, least significant first: Le(0x1234, 2) is "\x34\x12",
// the char cast keeping eight bits of each shift.
std::string Le(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

/// One stored entry as ARC writes it; method 1 has the short header.
std::string Entry(const std::string& name, const std::string& data, uint32_t stamp,
                  uint8_t method = 2) {
  // Padding with NULs to the 13-byte field keeps a terminator for names of up to 12 characters; a
  // longer name is cut and loses it.
  std::string field = name;
  field.resize(13, '\0');
  // Mark 0x1A, method, name field, stored size, the stamp's high half then its low half, and the
  // CRC-16 make 25 bytes, so a member's method sits at +1 and the low byte of its stored size at
  // +15.
  std::string out = std::string("\x1A") + static_cast<char>(method) + field + Le(data.size(), 4) +
                    Le(stamp >> 16, 2) + Le(stamp & 0xFFFF, 2) + Le(Crc16(data), 2);
  // Every method but 1 adds the original size, making a 29-byte header.
  if (method != 1) out += Le(data.size(), 4);
  return out + data;
}

// The end mark is 0x1A then method 0; the explicit length keeps the NUL, which a C-string
// constructor would drop.
const std::string kEnd("\x1A\x00", 2);

ListStatus List(const std::string& bytes, MemberList& list, std::string& error) {
  MemorySource source(bytes);
  return ReadArcMembers(source, list, error);
}

/// What `arc v` says of each member: name -> "length date time crc".
std::map<std::string, std::string> ArcListing(const std::string& archive) {
  std::string output;
  EXPECT_EQ(0, RunShell("arc v " + archive + " </dev/null", &output)) << output;
  std::map<std::string, std::string> entries;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, length, stowage, factor, now, day, month, year, time, crc;
    // Only lines with at least ten fields count; the stowage, factor and fifth columns are read
    // and dropped.
    if (!(fields >> name >> length >> stowage >> factor >> now >> day >> month >> year >> time >>
          crc)) {
      continue;
    }
    if (name == "Name" || name.front() == '=') continue;
    entries[name] = length + " " + day + " " + month + " " + year + " " + time + " " + crc;
  }
  return entries;
}

/// The same entry as ours, in arc's words.
std::string OurEntry(const Member& m) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Decodes the packed DOS stamp: day from bits 16-20, month from 21-24 indexing kMonths from 1,
  // years since 1980 from 25-31 as two digits, and the hour from 11-15 on a 12-hour clock, so hour
  // 0 prints 12a and hour 13 prints 1p; seconds are left out.
  const uint32_t d = m.time.dos;
  const unsigned hour = (d >> 11) & 31;
  char text[64];
  std::snprintf(text, sizeof text, "%u %s %02u %u:%02u%c %04x", (d >> 16) & 31,
                kMonths[((d >> 21) & 15) - 1], ((d >> 25) + 80) % 100,
                hour % 12 == 0 ? 12 : hour % 12, (d >> 5) & 63, hour >= 12 ? 'p' : 'a',
                m.crc16.value_or(0));
  return std::to_string(m.size) + " " + text;
}

TEST(ArcMembersTest, DebianArcArchiveAgreesWithArcsListing) {
  ScopedTempDir dir;
  struct {
    const char* name;
    std::string content;
    int64_t seconds;
  } files[] = {
      {"old.txt", "from 1995\n", 803219696},                    // stored
      {"repeat.txt", std::string(5000, 'a') + "b", 978404645},  // packed or crunched
      {"words.txt",
       [] {
         std::string text;
         for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i % 37) + " of words\n";
         return text;
       }(),
       1562577011},
  };
  std::string names;
  for (const auto& f : files) {
    WriteFile(f.name, f.content);
    // The DOS stamp of each member must then equal DosStampFromTime of these seconds.
    ASSERT_EQ(0, RunShell("touch -d @" + std::to_string(f.seconds) + " " + f.name));
    names += std::string(" ") + f.name;
  }
  std::string output;
  ASSERT_EQ(0, RunShell("arc a made.arc" + names + " </dev/null", &output)) << output;

  FileSource source;
  std::string error;
  ASSERT_TRUE(source.Open("made.arc", &error)) << error;
  MemberList list;
  ASSERT_EQ(ListStatus::ok, ReadArcMembers(source, list, error)) << error;
  ASSERT_EQ(std::size(files), list.members.size());
  std::map<std::string, std::string> ours;
  for (const auto& f : files) {
    // Lookup is by name, not position, so arc's member order does not matter.
    const Member* m = nullptr;
    for (const Member& each : list.members) {
      if (each.path == f.name) m = &each;
    }
    ASSERT_NE(nullptr, m) << f.name;
    EXPECT_EQ(MemberKind::file, m->kind);
    EXPECT_EQ(f.content.size(), m->size) << f.name;
    EXPECT_EQ(MemberTime::Kind::dos, m->time.kind) << f.name;
    EXPECT_EQ(DosStampFromTime(f.seconds), m->time.dos) << f.name;
    EXPECT_EQ(std::optional<uint16_t>(Crc16(f.content)), m->crc16) << f.name;
    // An ARC header carries only a CRC-16: no CRC-32, mode or attributes.
    EXPECT_FALSE(m->crc32 || m->mode || m->dosAttributes) << f.name;
    ours[m->path] = OurEntry(*m);
  }
  // Comparing whole maps also fails on a name present on one side only.
  EXPECT_EQ(ArcListing("made.arc"), ours);
}

TEST(ArcMembersTest, OldFormsAndSelfUnpackingArchivesAreRead) {
  const uint32_t stamp = 0x1ECF645C;  // 1995-06-15 12:34:56
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"method 1, no original size", Entry("OLD.COM", "abc", stamp, 1) + kEnd},
      {"after a three-byte jump",
       std::string("\xE9\x10\x00", 3) + Entry("OLD.COM", "abc", stamp) + kEnd},
      {"undated", Entry("OLD.COM", "abc", 0) + kEnd},
  };
  for (const auto& c : cases) {
    MemberList list;
    std::string error;
    ASSERT_EQ(ListStatus::ok, List(c.bytes, list, error)) << c.what << ": " << error;
    ASSERT_EQ(1u, list.members.size()) << c.what;
    EXPECT_EQ("OLD.COM", list.members[0].path) << c.what;
    EXPECT_EQ(3u, list.members[0].size) << c.what;
    EXPECT_EQ(std::optional<uint16_t>(Crc16("abc")), list.members[0].crc16) << c.what;
  }
  // An archive of only the end mark is ok with no members.
  MemberList empty;
  std::string error;
  EXPECT_EQ(ListStatus::ok, List(kEnd, empty, error)) << error;
  EXPECT_TRUE(empty.members.empty());
}

TEST(ArcMembersTest, DamageIsCorruptWithItsOffset) {
  const std::string first = Entry("A.TXT", "abc", 0x1ECF645C);
  const std::string good = first + Entry("B.TXT", "defg", 0x1ECF645C) + kEnd;
  // Offset of B.TXT's header, which the edits below reach at +0 (mark), +1 (method) and +15 (low
  // byte of stored size).
  const size_t second = first.size();
  struct {
    const char* what;
    std::function<void(std::string&)> change;
    std::string error;
  } cases[] = {
      {"unknown method", [&](std::string& b) { b[second + 1] = 10; },
       "unknown method 10 at offset " + std::to_string(second)},
      {"name without terminator", [&](std::string& b) { b.replace(2, 13, "ABCDEFGHIJKLM"); },
       "name without terminator at offset 0"},
      {"empty name", [&](std::string& b) { b[2] = '\0'; }, "empty name at offset 0"},
      {"name with a path", [&](std::string& b) { b[3] = '/'; },
       "name with a path separator at offset 0"},
      {"data past the end", [&](std::string& b) { b[second + 15] = 100; },
       "member data runs past the end of the archive at offset " + std::to_string(second)},
      {"no mark where a header belongs", [&](std::string& b) { b[second] = 'x'; },
       "no ARC header at offset " + std::to_string(second)},
      {"no ARC at all", [&](std::string& b) { b = "PK\x03\x04"; }, "no ARC header at offset 0"},
  };
  // Claiming 100 stored bytes leaves only B.TXT's 4 data bytes and the 2-byte end mark to hold
  // them; the name edits hit A.TXT's field at offset 2, so those errors report offset 0.
  for (const auto& c : cases) {
    std::string bytes = good;
    c.change(bytes);
    MemberList list;
    std::string error;
    EXPECT_EQ(ListStatus::corrupt, List(bytes, list, error)) << c.what;
    EXPECT_EQ(c.error, error) << c.what;
  }
  // Cut anywhere, the archive is corrupt, never read past its end.
  for (size_t length = 0; length < good.size(); ++length) {
    // Lengths run from 0 to one short of the whole, so even a cut dropping only the end mark's
    // last byte must be corrupt.
    MemberList list;
    std::string error;
    EXPECT_EQ(ListStatus::corrupt, List(good.substr(0, length), list, error)) << length;
    EXPECT_FALSE(error.empty()) << length;
  }
}

}  // namespace
