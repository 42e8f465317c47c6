/*
 * Checks member_check against a small real tree in a temporary directory, with the time zone
 * forced to UTC so that DOS dates and printed dates read as UTC. Each test builds the member list
 * an archiver would have stored, changes one fact or the disk, and expects either no difference or
 * a named member with a given text.
 */
#include "velm/driver/member_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>

#include "platform/files.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t k2026 = 1797215286;  // 2026-12-14 02:28:06 UTC
constexpr int64_t k2033 = 2008578824;  // 2033-08-25 10:33:44 UTC

// A small tree in UTC: "a.txt" (0664, 2026), "dir/b.txt" (0644, 2026, "bb"),
// "empty" (a directory, 0755, 2026).
class MemberCheckTest : public ::testing::Test {
 protected:
  // TZ is set before any date is written or read, and tzset makes the C library take up the new
  // value.
  MemberCheckTest() : utc_("TZ", "UTC") {
    tzset();
    WriteFile("a.txt", "a");
    WriteFile("dir/b.txt", "bb");
    fs::create_directory("empty");
    chmod("a.txt", 0664);
    chmod("dir/b.txt", 0644);
    chmod("empty", 0755);
    // Dates are stamped only after every file is written, because writing dir/b.txt would move the
    // date of "dir".
    for (const char* path : {"a.txt", "dir/b.txt", "empty", "dir"}) Stamp(path, k2026);
  }
  static void Stamp(const std::string& path, int64_t seconds) {
    // Access and modification times are both set to the same second.
    const struct utimbuf times { static_cast<time_t>(seconds), static_cast<time_t>(seconds) };
    utime(path.c_str(), &times);
  }

  // File contents are read, so a CRC-32 is compared wherever the list stores one.
  std::vector<TreeEntry> Tree() { return ReadTree(temp_.path(), TreeContent::crc32); }

  // The list an archiver would have stored for the tree: Unix dates and modes,
  // no entry for "dir" itself.
  static MemberList UnixList() {
    MemberList list;
    auto add = [&](std::string path, MemberKind kind, uint64_t size, uint32_t mode,
                   std::optional<uint32_t> crc) {
      Member m;
      m.path = std::move(path);
      m.kind = kind;
      m.size = size;
      m.time = {MemberTime::Kind::unix, 0, k2026};
      m.mode = mode;
      m.crc32 = crc;
      list.members.push_back(m);
    };
    // E8B7BE43 is the CRC-32 the tree reads for a.txt, so the faithful case agrees.
    add("a.txt", MemberKind::file, 1, 0664, 0xE8B7BE43);
    // No CRC is stored here, so the content of b.txt is never compared.
    add("dir/b.txt", MemberKind::file, 2, 0644, std::nullopt);
    add("empty", MemberKind::directory, 0, 0755, std::nullopt);
    return list;
  }

 private:
  // Destroyed last: the local time zone follows TZ back.
  struct ZoneReset {
    ~ZoneReset() { tzset(); }
  } reset_;
  ScopedEnvironment utc_;
  ScopedTempDir temp_;
};

TEST_F(MemberCheckTest, AFaithfulUnpackAndPackAgree) {
  EXPECT_FALSE(CompareUnpacked(UnixList(), Tree()));
  MemberList packed = UnixList();
  // The tree lists "dir" and 7Z keeps directories, so the new archive needs an entry for it. The
  // unpack check instead excuses "dir" as the holder of dir/b.txt.
  packed.members.push_back({"dir", MemberKind::directory, 0, {}, 0755, {}, {}, {}});
  EXPECT_FALSE(ComparePacked(Tree(), packed, LimitsOf("7z")));
}

TEST_F(MemberCheckTest, TheFirstDifferenceIsNamedWithBothValues) {
  struct Case {
    const char* name;
    std::function<void(MemberList&)> change;
    const char* member;
    const char* what;
  };
  // The tree's value comes first and the list's value follows "original". In the missing case,
  // gone.txt is named before the leftover a.txt, because members are checked before leftovers.
  const Case cases[] = {
      {"date", [](MemberList& l) { l.members[0].time.unixSeconds = k2033; }, "a.txt",
       "date 2026-12-14 02:28:06, original 2033-08-25 10:33:44"},
      {"size", [](MemberList& l) { l.members[1].size = 3; }, "dir/b.txt", "size 2, original 3"},
      {"mode", [](MemberList& l) { l.members[1].mode = 0755; }, "dir/b.txt",
       "mode 0644, original 0755"},
      {"crc", [](MemberList& l) { l.members[0].crc32 = 1; }, "a.txt",
       "CRC-32 E8B7BE43, original 00000001"},
      {"kind", [](MemberList& l) { l.members[2].kind = MemberKind::file; }, "empty",
       "a directory, original a file"},
      {"missing", [](MemberList& l) { l.members[0].path = "gone.txt"; }, "gone.txt",
       "not unpacked"},
      {"extra", [](MemberList& l) { l.members.erase(l.members.begin()); }, "a.txt",
       "unpacked, but not in the archive's list"},
      {"duplicate", [](MemberList& l) { l.members.push_back(l.members[0]); }, "a.txt",
       "listed twice in the archive, unpacked once"},
      {"read-only lost",
       [](MemberList& l) {
         l.members[0].mode.reset();
         // 0x21 includes the read-only bit 0x01, while a.txt on disk is 0664 and so writable by
         // its owner.
         l.members[0].dosAttributes = 0x21;
       },
       "a.txt", "writable, original read-only"},
  };
  for (const Case& c : cases) {
    MemberList list = UnixList();
    c.change(list);
    const auto difference = CompareUnpacked(list, Tree());
    ASSERT_TRUE(difference) << c.name;
    EXPECT_EQ(difference->member, c.member) << c.name;
    EXPECT_EQ(difference->what, c.what) << c.name;
  }
}

TEST_F(MemberCheckTest, DosDatesAgreeToTheirTwoSeconds) {
  MemberList list = UnixList();
  // With no mode and no DOS attributes, only size, date and CRC are compared.
  for (Member& m : list.members) m.mode.reset();
  for (const int64_t apart : {-1, 0, 1, 2}) {
    list.members[0].time = {MemberTime::Kind::dos, DosStampFromTime(k2026 + apart), 0};
    const int64_t stored = TimeFromDosStamp(list.members[0].time.dos);
    // The expectation comes from the date the stamp actually holds, so it does not depend on how
    // DosStampFromTime rounds. A date within 1 second agrees, and one 2 seconds apart differs.
    const bool agrees = stored > k2026 - 2 && stored < k2026 + 2;
    EXPECT_EQ(!CompareUnpacked(list, Tree()), agrees) << apart;
  }
}

// Whatever dates and modes an unpacker gave, the stored ones are set: an
// undated DOS member gets the DOS epoch, set-user-ID is never set, and a
// member that stores no mode keeps no more than the umask allows.
TEST_F(MemberCheckTest, EveryMemberGetsTheDateAndModeItStored) {
  MemberList list = UnixList();
  // A DOS stamp of 0 reads as 1980-01-01 00:00:00, which in UTC is 315532800.
  list.members[0].time = {MemberTime::Kind::dos, 0, 0};
  list.members[0].mode = 04751;
  list.members[1].mode.reset();
  list.members[2].time = {MemberTime::Kind::unix, 0, k2033};
  // Setting 0777 on disk shows the unpacker's mode being replaced: with umask 022 the file ends up
  // 0644.
  chmod("dir/b.txt", 0777);
  // The old umask is put back right after, so later tests are not affected.
  const mode_t before = umask(022);
  SetStoredFacts(list, ".");
  umask(before);
  struct stat st {};
  ASSERT_EQ(stat("a.txt", &st), 0);
  EXPECT_EQ(st.st_mtime, 315532800);  // 1980-01-01 00:00:00 UTC
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  ASSERT_EQ(stat("dir/b.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(stat("empty", &st), 0);
  EXPECT_EQ(st.st_mtime, k2033);
  list.members[0].mode = 0751;
  EXPECT_FALSE(CompareUnpacked(list, Tree()));
}

TEST_F(MemberCheckTest, WhatTheTargetCannotHoldIsNoDifference) {
  MemberList arc;
  // The loop works on copies. Directories are left out, since ARC holds none.
  for (Member m : UnixList().members) {
    if (m.kind == MemberKind::directory) continue;
    m.mode = 0600;
    m.time = {MemberTime::Kind::dos, DosStampFromTime(k2026), 0};
    arc.members.push_back(m);
  }
  // ARC keeps neither directories nor modes, so the tree's two directories and the 0600 mode pass.
  // The DOS date matches to within its two seconds.
  EXPECT_FALSE(ComparePacked(Tree(), arc, LimitsOf("ARC")));
  // 7Z compares modes, and a.txt is reached first in the tree, so its mode is named with the new
  // archive's value first.
  const auto in7z = ComparePacked(Tree(), arc, LimitsOf("7Z"));
  ASSERT_TRUE(in7z);
  EXPECT_EQ(in7z->member, "a.txt");
  EXPECT_EQ(in7z->what, "in the new archive mode 0600, packed 0664");
}

TEST_F(MemberCheckTest, TheNewArchiveMustHoldWhatWasPackedAndNothingElse) {
  MemberList packed = UnixList();
  Member dir;
  dir.path = "dir";
  dir.kind = MemberKind::directory;
  // Without this entry, the ZIP check would report "dir" as missing before reaching dir/b.txt.
  packed.members.push_back(dir);
  packed.members[1].time.unixSeconds = k2033;
  // In the packed check the tree is the earlier value, so the new archive's 2033 date comes first
  // in the text.
  auto difference = ComparePacked(Tree(), packed, LimitsOf("ZIP"));
  ASSERT_TRUE(difference);
  EXPECT_EQ(difference->member, "dir/b.txt");
  EXPECT_EQ(difference->what,
            "in the new archive date 2033-08-25 10:33:44, packed 2026-12-14 02:28:06");
  packed = UnixList();
  packed.members.push_back(dir);
  // A copy of a.txt under a new name matches nothing in the tree, so it is reported as extra.
  packed.members.push_back(packed.members[0]);
  packed.members.back().path = "stray.txt";
  difference = ComparePacked(Tree(), packed, LimitsOf("ZIP"));
  ASSERT_TRUE(difference);
  EXPECT_EQ(difference->member, "stray.txt");
}

}  // namespace
