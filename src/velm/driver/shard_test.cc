#include "velm/driver/shard.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(ShardTest, ADirectoryHasOneKeyHoweverItIsWritten) {
  const struct {
    std::string dir;
    std::string key;
  } cases[] = {
      {"", "."},
      {"./", "."},
      {"/data/coll/", "."},
      {"sub/", "sub"},
      {"./sub//x/", "sub/x"},
      {"/data/coll/sub/x", "sub/x"},
      {"sub/../sub/x/", "sub/x"},
      {"../other/", "/data/other"},
      {"/elsewhere/y/", "/elsewhere/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.key, ShardKey("/data/coll", c.dir)) << c.dir;
}

// The split must not change between releases or machines: shards of a
// collection may be run by different versions of velm.
TEST(ShardTest, TheSplitIsStableAndSpreadsDirectories) {
  EXPECT_EQ(ShardOf("sub/x", 4), ShardOf("sub/x", 4));
  EXPECT_EQ(0u, ShardOf("anything", 1));
  EXPECT_EQ(1u, ShardOf(".", 4));
  EXPECT_EQ(0u, ShardOf("d01", 4));
  std::map<uint32_t, int> sizes;
  for (int d = 0; d < 400; ++d) ++sizes[ShardOf("d" + std::to_string(d), 4)];
  ASSERT_EQ(4u, sizes.size());
  for (const auto& [shard, size] : sizes) {
    EXPECT_GT(size, 70) << shard;
    EXPECT_LT(size, 130) << shard;
  }
}

}  // namespace
