#include "platform/clear_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/run_error.h"
#include "test_util.h"

namespace {

// A chain of directories whose full path is longer than the system takes,
// made from each parent's descriptor, with a file, a directory its owner
// cannot enter and a link out of the tree at the bottom.
void MakeDeepTree(const std::string& root, const std::string& victim) {
  const std::string part(100, 'd');
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (size_t length = root.size(); length <= PATH_MAX; length += part.size() + 1) {
    ASSERT_EQ(mkdirat(fd, part.c_str(), 0755), 0);
    const int child = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(child, 0);
    fd = child;
  }
  const int file = openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0444);
  EXPECT_GE(file, 0);
  close(file);
  EXPECT_EQ(mkdirat(fd, "closed", 0), 0);
  EXPECT_EQ(symlinkat(victim.c_str(), fd, "link"), 0);
  close(fd);
}

TEST(ClearTreeTest, ClearsATreeDeeperThanTheLongestPathAndFollowsNoLink) {
  ScopedTempDir dir;
  WriteFile("victim/v.txt", "v");
  ASSERT_EQ(MakeDirectory("work"), 0);
  WriteFile("work/.hidden", "h");
  MakeDeepTree(dir.path() + "/work", dir.path() + "/victim");

  std::string failed = "unset";
  EXPECT_EQ(ClearTree(dir.path() + "/work", &failed), 0) << failed;
  EXPECT_TRUE(ListDirectory("work").empty());
  EXPECT_EQ(ReadFile("victim/v.txt"), "v");
}

TEST(ClearTreeTest, AMissingDirectoryIsAnError) {
  ScopedTempDir dir;
  std::string failed = "unset";
  EXPECT_EQ(ClearTree(dir.path() + "/missing", &failed), kDosFileNotFound);
  EXPECT_EQ(failed, "");
}

}  // namespace
