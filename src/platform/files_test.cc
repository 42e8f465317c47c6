/*
 * Tests the POSIX file layer in a scratch directory: attributes derived from modes, names and
 * links, and attribute round trips through the user.DOSATTRIB xattr. They cover DOS-style rename,
 * delete and directory errors, PathGone and the lexical AbsolutePath. Stamp conversion and
 * clamping run under a fixed UTC zone. The remaining tests cover file stamp round trips,
 * ClusterBytes, the File class's modes, moves and FIFO opening, and the errno-to-DOS and RunError
 * mappings.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "platform/run_error.h"
#include "test_util.h"

namespace {

// Probes with setxattr on a fresh file, so tests that depend on stored xattrs can skip where user
// xattrs are unavailable.
bool UserXattrsWork() {
  WriteFile("probe", "");
  bool works = setxattr("probe", "user.probe", "1", 1, 0) == 0;
  unlink("probe");
  return works;
}

// Reads the xattr of the entry itself, giving "(none)" when there is none.
std::string XattrValue(const std::string& path) {
  char value[32];
  ssize_t n = lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
  return n < 0 ? "(none)" : std::string(value, static_cast<size_t>(n));
}

TEST(AttributesTest, ReadsHostPropertiesAsDosBits) {
  ScopedTempDir dir;
  WriteFile("plain", "x");
  WriteFile("locked", "x");
  // 0444 removes owner write, which GetAttributes reports as read-only.
  chmod("locked", 0444);
  WriteFile(".dot", "x");
  ASSERT_EQ(0, MakeDirectory("folder"));
  ASSERT_EQ(0, symlink("plain", "link"));
  ASSERT_EQ(0, symlink("folder", "dirlink"));
  // Both links read archive|system whatever they point at; the link to a directory carries no
  // directory bit.
  struct {
    const char* path;
    uint8_t expected;
  } cases[] = {
      {"plain", kAttrArchive},
      {"locked", kAttrArchive | kAttrReadOnly},
      {".dot", kAttrArchive | kAttrHidden},
      {"folder", kAttrDirectory},
      {"link", kAttrArchive | kAttrSystem},
      {"dirlink", kAttrArchive | kAttrSystem},
  };
  for (const auto& c : cases) {
    // Starting from 0xFF shows that every bit is written, not left over.
    uint8_t attributes = 0xFF;
    ASSERT_EQ(0, GetAttributes(c.path, &attributes)) << c.path;
    EXPECT_EQ(c.expected, attributes) << c.path;
  }
  uint8_t attributes = 0;
  EXPECT_EQ(kDosFileNotFound, GetAttributes("missing", &attributes));
}

TEST(AttributesTest, SetThenGetGivesWhatWasSet) {
  ScopedTempDir dir;
  // SetAttributes also succeeds without xattrs, but the stored values checked here need them.
  if (!UserXattrsWork()) GTEST_SKIP() << "no user xattrs here";
  WriteFile("f", "x");
  // All cases run on the same file, so each also checks that a later set undoes what an earlier
  // one stored. {0, 0, "0x0"} needs an xattr because no archive differs from the plain bit. In
  // "0x22" read-only goes to the mode and hidden plus archive to the xattr.
  struct {
    uint8_t set;
    uint8_t read;
    const char* xattr;
  } cases[] = {
      {kAttrArchive, kAttrArchive, "(none)"},
      {kAttrReadOnly | kAttrArchive, kAttrReadOnly | kAttrArchive, "(none)"},
      {kAttrHidden | kAttrSystem, kAttrHidden | kAttrSystem, "0x6"},
      {0, 0, "0x0"},
      {kAttrHidden | kAttrReadOnly | kAttrArchive, kAttrHidden | kAttrReadOnly | kAttrArchive,
       "0x22"},
      // Directory and volume bits are not the caller's to set.
      {kAttrArchive | kAttrDirectory | kAttrVolume, kAttrArchive, "(none)"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(0, SetAttributes("f", c.set)) << int(c.set);
    uint8_t attributes = 0xFF;
    ASSERT_EQ(0, GetAttributes("f", &attributes));
    EXPECT_EQ(c.read, attributes) << "set " << int(c.set);
    EXPECT_EQ(c.xattr, XattrValue("f")) << "set " << int(c.set);
  }
}

TEST(AttributesTest, DotNamesStayHiddenAndLinksStayUntouched) {
  ScopedTempDir dir;
  WriteFile(".dot", "x");
  // Asking to drop hidden on a dot name keeps it hidden. The bits then match the plain ones, so no
  // xattr is written.
  ASSERT_EQ(0, SetAttributes(".dot", kAttrArchive));
  uint8_t attributes = 0;
  ASSERT_EQ(0, GetAttributes(".dot", &attributes));
  EXPECT_EQ(kAttrHidden | kAttrArchive, attributes);
  EXPECT_EQ("(none)", XattrValue(".dot"));

  WriteFile("target", "x");
  ASSERT_EQ(0, symlink("target", "link"));
  // Setting through a link succeeds but changes neither the link nor its target.
  EXPECT_EQ(0, SetAttributes("link", kAttrReadOnly | kAttrHidden));
  ASSERT_EQ(0, GetAttributes("target", &attributes));
  EXPECT_EQ(kAttrArchive, attributes);
  EXPECT_EQ(kDosFileNotFound, SetAttributes("missing", kAttrArchive));
}

TEST(FilesTest, RenameRefusesToOverwriteButReplaceDoes) {
  ScopedTempDir dir;
  WriteFile("a", "new");
  WriteFile("b", "old");
  // b exists, so the rename is refused and b keeps its content.
  EXPECT_EQ(kDosAccessDenied, RenamePath("a", "b"));
  EXPECT_EQ("old", ReadFile("b"));
  EXPECT_EQ(0, ReplacePath("a", "b"));
  EXPECT_EQ("new", ReadFile("b"));
  EXPECT_EQ(0, RenamePath("b", "c"));
  // b was renamed away, so a missing source gives file not found.
  EXPECT_EQ(kDosFileNotFound, RenamePath("b", "d"));
}

TEST(FilesTest, DeleteFollowsDosRules) {
  ScopedTempDir dir;
  WriteFile("ro", "x");
  chmod("ro", 0444);
  WriteFile("target", "x");
  ASSERT_EQ(0, symlink("target", "link"));
  ASSERT_EQ(0, MakeDirectory("d"));
  EXPECT_EQ(kDosAccessDenied, DeletePath("ro"));
  EXPECT_EQ(kDosAccessDenied, DeletePath("d"));
  EXPECT_EQ(0, DeletePath("link"));
  EXPECT_TRUE(IsRegularFile("target"));
  EXPECT_EQ(kDosFileNotFound, DeletePath("missing"));
  // Once read-only is cleared, the same file can be deleted.
  ASSERT_EQ(0, SetAttributes("ro", kAttrArchive));
  EXPECT_EQ(0, DeletePath("ro"));
}

TEST(FilesTest, DirectoryOperationsReportDosErrors) {
  ScopedTempDir dir;
  EXPECT_EQ(0, MakeDirectory("d"));
  // An existing name gives access denied; a missing parent gives path not found.
  EXPECT_EQ(kDosAccessDenied, MakeDirectory("d"));
  EXPECT_EQ(kDosPathNotFound, MakeDirectory("x/y"));
  WriteFile("d/f", "x");
  // A directory that still holds a file is refused as access denied.
  EXPECT_EQ(kDosAccessDenied, RemoveDirectory("d"));
  EXPECT_TRUE(IsSearchableDirectory("d"));
  EXPECT_FALSE(IsSearchableDirectory("nowhere"));
  EXPECT_FALSE(IsSearchableDirectory("d/f"));
  EXPECT_EQ(kDosPathNotFound, RemoveDirectory("nowhere"));
  EXPECT_TRUE(IsDirectory("d"));
  EXPECT_FALSE(IsRegularFile("d"));
  EXPECT_FALSE(IsExecutableFile("d"));
  WriteFile("tool", "#!/bin/sh\n");
  // A script without execute permission is not executable, whatever its content.
  EXPECT_FALSE(IsExecutableFile("tool"));
  chmod("tool", 0755);
  EXPECT_TRUE(IsExecutableFile("tool"));
}

// Gone means nothing stands there; a path that cannot be looked at is not
// known to be gone.
TEST(FilesTest, PathGoneOnlyWhenNothingStandsThere) {
  ScopedTempDir dir;
  WriteFile("d/f", "x");
  // A 5000-byte component fails with ENAMETOOLONG rather than ENOENT, so that path is not known to
  // be gone.
  const std::string tooLong = "d/" + std::string(5000, 'n');
  const std::pair<std::string, bool> cases[] = {
      {"d", false}, {"d/", false}, {"d/f", false}, {"nowhere", true},
      {"nowhere/", true}, {"nowhere/deeper", true}, {tooLong, false},
  };
  for (const auto& [path, gone] : cases) EXPECT_EQ(gone, PathGone(path)) << path.substr(0, 20);
}

TEST(FilesTest, AbsolutePathIsLexical) {
  ScopedTempDir dir;
  // Relative paths resolve against dir.path(), the current directory during the test. x need not
  // exist, since resolution is lexical.
  struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"/", "/"},
      {"//a//b/", "/a/b"},
      {"/a/./b/../c", "/a/c"},
      {"/../..", "/"},
      {"x/../y", dir.path() + "/y"},
      {"", dir.path()},
      {".", dir.path()},
      {"a b/c", dir.path() + "/a b/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, AbsolutePath(c.path)) << c.path;
}

class LocalZone : public ::testing::Test {
 protected:
  // Fixes TZ to UTC so local-time stamps have known values. The old TZ is restored afterwards, or
  // removed if there was none.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    savedTz_ = tz ? tz : "";
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC0", 1);
    // tzset makes the new TZ take effect for localtime_r and mktime.
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::string savedTz_;
  bool hadTz_ = false;
};

TEST_F(LocalZone, DosStampsConvertBothWaysAndClamp) {
  constexpr uint32_t kEarliest = 0x00210000;  // 1980-01-01 00:00:00
  constexpr uint32_t kLatest = 0xFF9FBF7D;    // 2107-12-31 23:59:58
  // 1970 and 2200 lie outside the DOS range and clamp to its ends. 315532801 shows that an odd
  // second is dropped when seconds are halved.
  struct {
    int64_t seconds;
    uint32_t stamp;
  } cases[] = {
      {0, kEarliest},            // 1970
      {315532800, kEarliest},    // 1980-01-01 00:00:00
      {315532801, kEarliest},    // odd seconds drop to the 2-second step
      {1700000000, 0x576EB1AA},  // 2023-11-14 22:13:20
      {4354819198, kLatest},     // 2107-12-31 23:59:58
      {7258118400, kLatest},     // 2200
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.stamp, DosStampFromTime(c.seconds)) << c.seconds;
  }
  EXPECT_EQ(1700000000, TimeFromDosStamp(0x576EB1AA));
  EXPECT_EQ(315532800, TimeFromDosStamp(kEarliest));
  EXPECT_EQ(315532800, TimeFromDosStamp(0));           // month and day 0 read as 1
  // 0x00400000 has month 2 and day 0. Day 0 reads as 1, giving 1980-02-01, 31 days after the
  // start.
  EXPECT_EQ(315532800 + 31 * 86400, TimeFromDosStamp(0x00400000));  // 1980-02-00
}

TEST_F(LocalZone, FileStampsRoundTrip) {
  ScopedTempDir dir;
  WriteFile("f", "x");
  // Each stamp has an even second and lies within range, so it comes back unchanged through the
  // file's modification time.
  for (uint32_t stamp : {0x00210000u, 0x576EB1AAu, 0xFF9FBF7Du}) {
    ASSERT_EQ(0, SetFileStamp("f", stamp));
    uint32_t read = 0;
    ASSERT_EQ(0, GetFileStamp("f", &read));
    EXPECT_EQ(stamp, read);
  }
  EXPECT_EQ(kDosFileNotFound, SetFileStamp("missing", 0x576EB1AA));
  uint32_t read = 0;
  EXPECT_EQ(kDosFileNotFound, GetFileStamp("missing", &read));
}

TEST(FilesTest, ClusterBytesIsNeverZero) {
  ScopedTempDir dir;
  EXPECT_GE(ClusterBytes("."), 512u);
  // statvfs fails on a missing path, which gives the 4096 fallback.
  EXPECT_EQ(4096u, ClusterBytes("/no/such/place"));
}

TEST(FileTest, ModesReadWriteAppendAndSeek) {
  ScopedTempDir dir;
  File f;
  EXPECT_EQ(kDosFileNotFound, f.Open("missing", File::Mode::kRead));
  EXPECT_EQ(kDosFileNotFound, f.Open("missing", File::Mode::kAppend));
  EXPECT_EQ(kDosPathNotFound, f.Open("no/such/file", File::Mode::kCreate));
  ASSERT_EQ(0, f.Open("data", File::Mode::kCreate));
  ASSERT_EQ(0, f.Write("hello world", 11));
  EXPECT_EQ(11u, f.Size());
  ASSERT_EQ(0, f.Close());
  ASSERT_EQ(0, f.Open("data", File::Mode::kAppend));
  ASSERT_EQ(0, f.Write("!", 1));
  // The append handle is closed by this open after its "!" was written, leaving "hello world!".
  ASSERT_EQ(0, f.Open("data", File::Mode::kWrite));  // reopening closes the first
  ASSERT_EQ(0, f.Seek(6));
  ASSERT_EQ(0, f.Write("W", 1));
  // Writing "W" at 6 gives "hello World!", and truncating to 8 leaves "hello Wo".
  ASSERT_EQ(0, f.Truncate(8));
  // Moving leaves f closed but usable for the next Open.
  File moved = std::move(f);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_EQ(0, moved.Close());
  EXPECT_EQ("hello Wo", ReadFile("data"));

  ASSERT_EQ(0, f.Open("data", File::Mode::kRead));
  char buffer[16];
  EXPECT_EQ(8, f.Read(buffer, sizeof buffer));
  // At end of file Read returns 0.
  EXPECT_EQ(0, f.Read(buffer, sizeof buffer));
  ASSERT_EQ(0, mkfifo("pipe", 0666));
  ASSERT_EQ(0, f.Open("pipe", File::Mode::kRead));  // does not wait for a writer
  // With no writer, the FIFO reads as end of file, 0 bytes, rather than blocking.
  EXPECT_EQ(0, f.Read(buffer, sizeof buffer));
  // A File never opened reports a bad handle, negated for Read.
  EXPECT_EQ(kDosBadHandle, File().Write("x", 1));
  EXPECT_EQ(-kDosBadHandle, File().Read(buffer, 1));
}

TEST(RunErrorTest, ErrnoMapsToDosNumbers) {
  struct {
    int err;
    int dos;
  } cases[] = {
      {ENOENT, 2},   {ENOTDIR, 3}, {EMFILE, 4},  {ENFILE, 4},   {EACCES, 5}, {EPERM, 5},
      {EEXIST, 5},   {EBADF, 6},   {ENOMEM, 8},  {EXDEV, 17},   {EIO, 100},  {ENOSPC, 101},
      {EDQUOT, 101}, {EROFS, 150}, {EINVAL, 31}, {ENOTSUP, 31},
  };
  for (const auto& c : cases) EXPECT_EQ(c.dos, DosErrorFromErrno(c.err)) << c.err;
}

TEST(RunErrorTest, PlaceNamesTheSourceFileAndLine) {
  auto raise = [](const char* file, int line) -> RunError {
    try {
      RaiseRunError(101, file, line, "disk full writing LOG");
    } catch (const RunError& e) {
      return e;
    }
    // Reached only if RaiseRunError returns; it keeps the lambda returning a value on every path.
    return RunError(0, 0, 0, "");
  };
  // a and b share only the file name walk.cc and get the same segment, while replace.cc gets
  // another. The offset keeps the low 16 bits of the line, so 0x11234 gives 0x1234.
  RunError a = raise("/build/one/src/velm/driver/walk.cc", 0x1234);
  RunError b = raise("other/tree/walk.cc", 0x1234);
  RunError c = raise("/build/one/src/velm/driver/replace.cc", 0x11234);
  EXPECT_EQ(101, a.code);
  EXPECT_EQ(0x1234, a.offset);
  EXPECT_STREQ("disk full writing LOG", a.what());
  EXPECT_EQ(a.segment, b.segment);  // independent of where the tree was built
  EXPECT_NE(a.segment, c.segment);
  EXPECT_EQ(0x1234, c.offset);  // the low 16 bits of the line
}

}  // namespace
