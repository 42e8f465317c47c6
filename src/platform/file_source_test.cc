/*
 * Tests FileSource in a scratch directory. One test reads ranges of a ten-byte file, including
 * ranges that run past or start beyond its end. The other checks that a missing path, a directory
 * and a FIFO are each refused with an error that names the path.
 */
#include "platform/file_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_util.h"

namespace {

TEST(FileSourceTest, ReadsAnyRangeAndStopsAtTheEnd) {
  ScopedTempDir dir;
  WriteFile("a.arj", "0123456789");
  FileSource source;
  std::string error;
  ASSERT_TRUE(source.Open("a.arj", &error)) << error;
  EXPECT_EQ(10u, source.Size());
  // {8, 10} asks for ten bytes at 8 and gets the two that are left. {10, 4} and {99, 4} start at
  // or past the end, and {3, 0} asks for nothing; all three give an empty read.
  struct {
    uint64_t offset;
    size_t count;
    std::string expected;
  } cases[] = {
      {0, 4, "0123"}, {6, 4, "6789"}, {8, 10, "89"}, {10, 4, ""}, {99, 4, ""}, {3, 0, ""},
  };
  for (const auto& c : cases) {
    char buffer[16] = {};
    const size_t n = source.ReadAt(c.offset, buffer, c.count);
    EXPECT_EQ(c.expected, std::string(buffer, n)) << c.offset << "+" << c.count;
  }
}

TEST(FileSourceTest, RefusesWhatIsNoReadableRegularFileNamingIt) {
  ScopedTempDir dir;
  ASSERT_EQ(0, mkdir("folder.arj", 0755));
  // The FIFO has no writer, so Open must return at once rather than block, and then refuse it as
  // not a regular file.
  ASSERT_EQ(0, mkfifo("pipe.arj", 0644));
  for (const char* name : {"missing.arj", "folder.arj", "pipe.arj"}) {
    FileSource source;
    std::string error;
    EXPECT_FALSE(source.Open(name, &error)) << name;
    EXPECT_NE(std::string::npos, error.find(name)) << error;
  }
}

}  // namespace
