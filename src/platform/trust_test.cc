/*
 * Checks WhyNotTrusted on real files in a scratch directory: a table of directory and file modes,
 * link chains whose middle link sits in directories of different modes, ACLs written straight into
 * the access attribute, and a file given to another user. An accepted file must give an empty
 * reason; a refused one is checked by how its reason starts, or in full when a link is named.
 */
#include "platform/trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "test_util.h"

namespace {

struct TrustCase {
  const char* label;
  mode_t dirMode;
  mode_t fileMode;
  const char* expected;  ///< the start of the reason; empty: trusted
};

class TrustTest : public ::testing::TestWithParam<TrustCase> {};

TEST_P(TrustTest, FileAndItsDirectory) {
  const TrustCase& c = GetParam();
  ScopedTempDir dir;
  WriteFile(dir.path() + "/d/VELM.CFG", "x");
  ASSERT_EQ(0, chmod((dir.path() + "/d/VELM.CFG").c_str(), c.fileMode));
  ASSERT_EQ(0, chmod((dir.path() + "/d").c_str(), c.dirMode));
  const std::string why = WhyNotTrusted(dir.path() + "/d/VELM.CFG");
  // An empty `expected` means the file is trusted; otherwise the reason must begin with it, so
  // find must return 0 and not just any position.
  if (*c.expected == '\0') {
    EXPECT_EQ("", why);
  } else {
    EXPECT_EQ(0u, why.find(c.expected)) << why;
  }
}

// StickyLikeTmp passes because only an entry's owner may rename or delete in a 01777 directory; in
// ReadOnlyFileInWorldWritableDirectory the file's 0444 alone would pass, but 0757 lets others
// write the directory without the sticky bit.
INSTANTIATE_TEST_SUITE_P(
    Modes, TrustTest,
    ::testing::Values(TrustCase{"Private", 0700, 0600, ""}, TrustCase{"Usual", 0755, 0644, ""},
                      TrustCase{"StickyLikeTmp", 01777, 0644, ""},
                      TrustCase{"WorldWritableFile", 0755, 0646, "can be written by other users"},
                      TrustCase{"WorldWritableDirectory", 0777, 0644, "stands in "},
                      TrustCase{"ReadOnlyFileInWorldWritableDirectory", 0757, 0444, "stands in "}),
    [](const auto& test) { return std::string(test.param.label); });

// mine/VELM.CFG links to open/VELM.CFG, whose directory anyone may write; the reason must name
// open, where the link leads, not mine.
TEST(TrustLinkTest, ALinkIsJudgedByWhereItLeadsToo) {
  ScopedTempDir dir;
  WriteFile(dir.path() + "/open/VELM.CFG", "x");
  ASSERT_EQ(0, chmod((dir.path() + "/open").c_str(), 0777));
  WriteFile(dir.path() + "/mine/keep", "");
  ASSERT_EQ(
      0, symlink((dir.path() + "/open/VELM.CFG").c_str(), (dir.path() + "/mine/VELM.CFG").c_str()));
  EXPECT_EQ(0u,
            WhyNotTrusted(dir.path() + "/mine/VELM.CFG").find("stands in " + dir.path() + "/open"));
}

// Whoever can repoint any link of a chain chooses the file: every link's
// directory counts, as the sticky bit lets it, whether the link names the file
// or a folder on the way.
TEST(TrustLinkTest, EveryLinkOfAChainIsJudgedByItsDirectory) {
  const struct {
    const char* label;
    mode_t middleDirMode;
    const char* through;  ///< the link followed from mine/, to the middle link
    bool refused;
  } cases[] = {
      {"file link, middle in an open folder", 0777, "VELM.CFG", true},
      {"file link, middle in a sticky folder", 01777, "VELM.CFG", false},
      {"file link, middle in a private folder", 0755, "VELM.CFG", false},
      {"folder link, middle in an open folder", 0777, "cfg", true},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    WriteFile(dir.path() + "/safe/VELM.CFG", "x");
    WriteFile(dir.path() + "/mine/keep", "");
    WriteFile(dir.path() + "/middle/keep", "");
    const bool folder = std::string(c.through) == "cfg";
    // The chain runs from mine/<through> to middle/link to safe/VELM.CFG, or to safe/ itself in
    // the folder case; only middle's mode differs between cases.
    ASSERT_EQ(0, symlink((dir.path() + (folder ? "/safe" : "/safe/VELM.CFG")).c_str(),
                         (dir.path() + "/middle/link").c_str()));
    ASSERT_EQ(0, symlink((dir.path() + "/middle/link").c_str(),
                         (dir.path() + "/mine/" + c.through).c_str()));
    ASSERT_EQ(0, chmod((dir.path() + "/middle").c_str(), c.middleDirMode));
    const std::string why =
        WhyNotTrusted(dir.path() + "/mine/" + (folder ? "cfg/VELM.CFG" : "VELM.CFG"));
    if (c.refused) {
      EXPECT_EQ("is reached through the link " + dir.path() +
                    "/middle/link, whose directory other users can write",
                why)
          << c.label;
    } else {
      EXPECT_EQ("", why) << c.label;
    }
  }
}

// An ACL entry that lets another user or group write counts as a write bit
// for others; the mask decides what named entries get.
TEST(TrustAclTest, AnAclThatLetsOthersWriteIsRefused) {
  const struct {
    const char* label;
    uint16_t tag;  ///< 0x02 a named user, 0x08 a named group
    uint16_t mask;
    bool refused;
  } cases[] = {
      {"user may write", 0x02, 06, true},
      {"group may write", 0x08, 06, true},
      {"the mask lets no one write", 0x02, 04, false},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    const std::string path = dir.path() + "/VELM.CFG";
    WriteFile(path, "x");
    ASSERT_EQ(0, chmod(path.c_str(), 0644));
    // The attribute is a leading word 2, then two words per entry: the tag in the low 16 bits with
    // the permissions above it, and the user or group id.
    std::vector<uint32_t> acl = {2};
    const auto entry = [&](uint16_t tag, uint16_t permissions, uint32_t id) {
      acl.push_back(tag | static_cast<uint32_t>(permissions) << 16);
      acl.push_back(id);
    };
    // In the kernel's order: by tag.
    entry(0x01, 06, UINT32_MAX);
    if (c.tag == 0x02) entry(c.tag, 06, 65534);
    entry(0x04, 04, UINT32_MAX);
    if (c.tag == 0x08) entry(c.tag, 06, 65534);
    // The named entry gets read and write (06), but the mask entry's bits limit it: with mask 04
    // its write is masked off and the file passes.
    entry(0x10, c.mask, UINT32_MAX);
    entry(0x20, 04, UINT32_MAX);
    // Four bytes per 32-bit word; a file system that refuses the attribute skips the test.
    if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size() * 4, 0) != 0) {
      GTEST_SKIP() << "no ACLs here";
    }
    EXPECT_EQ(c.refused, WhyNotTrusted(path) == "can be written by other users") << c.label;
  }
}

TEST(TrustOwnerTest, AFileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  ScopedTempDir dir;
  WriteFile(dir.path() + "/VELM.CFG", "x");
  ASSERT_EQ(0, chown((dir.path() + "/VELM.CFG").c_str(), 65534, 65534));
  EXPECT_EQ(0u, WhyNotTrusted(dir.path() + "/VELM.CFG").find("belongs to another user"));
}

}  // namespace
