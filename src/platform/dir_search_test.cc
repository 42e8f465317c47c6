/*
 * Tests the DOS wildcard rules on a table of patterns and names. It then runs the directory search
 * on a fixture directory that holds entries of each kind, checking which entries each allowed mask
 * lets through, their byte order, sizes, attributes and stamps. Further tests check that each of
 * the three listing calls reports a directory that cannot be listed in its own way, that the root
 * can be searched, and that FindFirstEntry sees hidden directories.
 */
#include "platform/dir_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/run_error.h"
#include "test_util.h"

namespace {

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(WildcardMatchTest, FollowsDosRulesOverTheWholeName) {
  // The cases cover case-blind ASCII, the trailing ".*" rule, "?" over a multi-byte character,
  // backtracking over several stars, and an empty pattern that matches nothing.
  const WildcardCase cases[] = {
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*.*", ".profile", true},
      {"*", "x.zip", true},
      {"*.ZIP", "a.zip", true},
      {"*.zip", "A.ZIP", true},
      {"*.ZIP", "a.zipx", false},
      {"*.ZIP", "azip", false},
      {"FOO*.*", "foobar.txt", true},
      {"FOO*.*", "foo", true},
      {"FOO*.*", "fo.txt", false},
      {"FOO.*", "FOO", true},
      {"FOO.*", "FOOD", false},
      {"FOO.*", "foo.", true},
      {"*.Z?P", "a.ZIP", true},
      {"*.Z?P", "a.z!p", true},
      {"Z?P", "ZIP", true},
      {"Z?P", "ZP", false},
      {"Z?P", "ZIIP", false},
      {"?", "\xc3\xa9", true},
      {"a?c",
       "a\xc3\xa9"
       "c",
       true},
      {"\xc3\xa9.zip", "\xc3\xa9.ZIP", true},
      {"\xc3\xa9.zip", "\xc3\x89.zip", false},  // no case folding above 7Fh
      {"*\xc3\xa9", "x\xc3\xa9", true},
      {"??", "\xe9\x80", true},  // bytes that start no character count one each
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"", "a", false},
      {"A.ZIP", "a.zip", true},
      {"A.ZIP", "a.zip ", false},
  };
  for (const WildcardCase& c : cases) {
    EXPECT_EQ(c.matches, WildcardMatch(c.pattern, c.name)) << c.pattern << " vs " << c.name;
  }
}

std::vector<std::string> Names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  return names;
}

class FindEntriesTest : public ::testing::Test {
 protected:
  // Relative names land in the temporary directory, since later tests reach them both by bare
  // patterns and through dir_.path(). The fixture holds plain files, a read-only one, one hidden
  // by its leading dot, a directory and a symbolic link.
  void SetUp() override {
    WriteFile("b.zip", "bb");
    WriteFile("A.ZIP", "a");
    WriteFile("c.arj", "ccc");
    WriteFile("README", "r");
    WriteFile(".hidden.zip", "h");
    WriteFile("ro.zip", "ro");
    chmod("ro.zip", 0444);
    ASSERT_EQ(0, MakeDirectory("sub.zip"));
    WriteFile("sub.zip/inner.zip", "i");
    ASSERT_EQ(0, symlink("b.zip", "link.zip"));
  }
  ScopedTempDir dir_;
};

// With allowed 0, .hidden.zip, link.zip and sub.zip are dropped. Byte order puts "." before upper
// case before lower case, so "A.ZIP" and "README" come before "b.zip". A directory that cannot be
// listed gives an empty list here.
TEST_F(FindEntriesTest, FiltersByKindAndSortsByBytes) {
  struct Case {
    const char* pattern;
    uint8_t allowed;
    std::vector<std::string> names;
  } cases[] = {
      {"*.zip", 0, {"A.ZIP", "b.zip", "ro.zip"}},
      {"*.ZIP", kAttrHidden, {".hidden.zip", "A.ZIP", "b.zip", "ro.zip"}},
      {"*.zip", kAttrSystem, {"A.ZIP", "b.zip", "link.zip", "ro.zip"}},
      {"*.zip", kAttrDirectory, {"A.ZIP", "b.zip", "ro.zip", "sub.zip"}},
      {"*.*", 0, {"A.ZIP", "README", "b.zip", "c.arj", "ro.zip"}},
      {"readme", 0, {"README"}},
      {"sub.zip/*.*", 0, {"inner.zip"}},
      {"missing/*.*", 0, {}},
      {"*.lzh", 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.names, Names(FindEntries(c.pattern, c.allowed))) << c.pattern;
  }
}

TEST_F(FindEntriesTest, ReportsSizeAttributesAndStamp) {
  std::vector<DirEntry> all =
      FindEntries(dir_.path() + "/*.zip", kAttrHidden | kAttrSystem | kAttrDirectory);
  // Six entries: the three plain .zip files, .hidden.zip, sub.zip and link.zip.
  ASSERT_EQ(6u, all.size());
  auto find = [&](const std::string& name) {
    for (const DirEntry& e : all) {
      if (e.name == name) return e;
    }
    return DirEntry{};
  };
  EXPECT_EQ(2u, find("b.zip").size);
  EXPECT_EQ(kAttrArchive, find("b.zip").attributes);
  EXPECT_EQ(kAttrArchive | kAttrReadOnly, find("ro.zip").attributes);
  EXPECT_EQ(kAttrArchive | kAttrHidden, find(".hidden.zip").attributes);
  // Only the directory bit is checked here, because the read-only bit is masked out.
  EXPECT_EQ(kAttrDirectory, find("sub.zip").attributes & ~kAttrReadOnly);
  EXPECT_EQ(0u, find("sub.zip").size);
  // The link itself, never its target: a system entry of the link's size.
  EXPECT_TRUE(find("link.zip").attributes & kAttrSystem);
  // lstat gives a link the length of its target text, and "b.zip" is 5 bytes.
  EXPECT_EQ(5u, find("link.zip").size);
  uint32_t stamp = 0;
  ASSERT_EQ(0, GetFileStamp("b.zip", &stamp));
  EXPECT_EQ(stamp, find("b.zip").stamp);
}

// A directory that cannot be listed looks empty to a look-up, gives its DOS
// number to a search, and is a run-time error naming it with the host's
// errno where the whole tree must be seen.
TEST(ListEntriesTest, ADirectoryThatCannotBeListedIsNeverTakenForAnEmptyOne) {
  // Three directories that cannot be listed: one missing, one that is a plain file, and one whose
  // 5000-byte name is over the host's name limit.
  ScopedTempDir dir;
  WriteFile("file", "f");
  const std::string tooLong = dir.path() + "/" + std::string(5000, 'd');
  const struct {
    std::string directory;
    int dos;
    int hostError;
  } cases[] = {
      {dir.path() + "/missing", kDosPathNotFound, ENOENT},
      {dir.path() + "/file", kDosPathNotFound, ENOTDIR},
      {tooLong, kDosPathNotFound, ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory.substr(0, 80));
    const std::string pattern = c.directory + "/*.*";
    EXPECT_TRUE(FindEntries(pattern, kAttrDirectory).empty());
    // The vector is seeded with one entry so the test sees SearchDirectory clear it on failure.
    std::vector<DirEntry> entries{DirEntry{}};
    EXPECT_EQ(c.dos, SearchDirectory(pattern, kAttrDirectory, &entries));
    EXPECT_TRUE(entries.empty());
    try {
      (void)ListEntries(pattern, kAttrDirectory);
      ADD_FAILURE() << "no RunError";
    } catch (const RunError& error) {
      EXPECT_EQ(c.dos, error.code);
      EXPECT_EQ(c.hostError, error.hostError);
      // The message names the directory and gives the host's text for the errno.
      EXPECT_NE(std::string(error.what()).find("listing " + c.directory), std::string::npos);
      EXPECT_NE(std::string(error.what()).find(std::strerror(c.hostError)), std::string::npos);
    }
  }
  // A directory that can be listed still lists normally with the pattern "*" and allowed 0.
  EXPECT_EQ(std::vector<std::string>{"file"}, Names(ListEntries(dir.path() + "/*", 0)));
}

// Relies on the host having /usr, and exercises the "/" directory part of a pattern.
TEST(FindEntriesRootTest, SearchesTheRoot) {
  std::vector<DirEntry> entries = FindEntries("/*", kAttrDirectory);
  bool sawUsr = false;
  for (const DirEntry& e : entries) sawUsr = sawUsr || e.name == "usr";
  EXPECT_TRUE(sawUsr);
}

TEST(FindFirstEntryTest, SeesEveryKindAndReportsNone) {
  ScopedTempDir dir;
  ASSERT_EQ(0, MakeDirectory(".work"));
  DirEntry entry;
  // The upper-case pattern finds the lower-case name. The hidden directory is seen because
  // FindFirstEntry allows every kind.
  ASSERT_TRUE(FindFirstEntry(".WORK", &entry));
  EXPECT_EQ(".work", entry.name);
  EXPECT_EQ(kAttrDirectory | kAttrHidden, entry.attributes);
  EXPECT_FALSE(FindFirstEntry("nothing*", &entry));
}

}  // namespace
