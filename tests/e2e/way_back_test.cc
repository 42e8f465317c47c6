// A way back: archives set aside under their failed names are converted
// again when the user names them so, and the list after the summary groups
// what was not converted by reason and says what would convert it.

#include "velm_fixture.h"

namespace e2e {
namespace {

class WayBackTest : public VelmTest {
 protected:
  /// A ZIP archive holding a subfolder, which fails without /B.
  Files PackWithSubfolder(const std::string& name) {
    const Files files = {{"top.txt", "top\n"}, {"sub/deep.txt", std::string(2000, 'd') + "\n"}};
    Pack(Arc(name), files);
    return files;
  }
};

TEST_F(WayBackTest, FailedNamesNamedByTheUserAreConvertedToTheOriginalsNewNames) {
  const Files a = PackWithSubfolder("a.zip");
  const Files b = PackWithSubfolder("b.ZIP");
  WriteFile(Arc("c.zip"), "not a zip");

  VelmResult r = Velm({"/E7Z", Arc("*.zip")});

  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_EQ((std::vector<std::string>{"a.z!p", "b.Z!P", "c.z!p"}), ListDirectory(arcDir_));
  // Damaged archives first, though found last; each reason once, with its
  // count, and the command that takes the rest up again on a line of its own.
  EXPECT_NE(std::string::npos, r.screen.find("Not converted:\n"
                                             "  archive is corrupt: 1\n"
                                             "    arc/c.zip  -- kept as c.z!p\n"
                                             "  archive contains subdirectories: 2\n"
                                             "    arc/a.zip  -- kept as a.z!p\n"
                                             "    arc/b.ZIP  -- kept as b.Z!P\n"
                                             "    /B converts them: velm /B 'arc/*.Z!P'\n"))
      << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Corrupted: ", 3))) << r.screen;

  // One by its own name, in another letter case, the others by the pattern.
  r = Velm({"/B", "/E7Z", Arc("a.Z!P"), Arc("*.Z!P")});

  EXPECT_EQ(2, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find(SummaryLine("Converted: ", 2))) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("archive is corrupt: 1\n")) << r.screen;
  EXPECT_EQ((std::vector<std::string>{"a.7z", "b.7Z", "c.z!p"}), ListDirectory(arcDir_));
  EXPECT_EQ(a, Unpack(Arc("a.7z")));
  EXPECT_EQ(b, Unpack(Arc("b.7Z")));
  ExpectNoLeftovers();

  // Without an unpacker for the type a failed name had, it is not configured.
  std::string config;
  for (const std::string& line : Lines(BundledConfig())) {
    if (line.rfind("UNARC=ZIP", 0) != 0) config += line + "\n";
  }
  r = Velm({"/B", "/E7Z", Arc("*.Z!P")}, config);

  EXPECT_NE(std::string::npos, r.screen.find("Not configured for Z!P type archives.")) << r.screen;
  EXPECT_EQ((std::vector<std::string>{"a.7z", "b.7Z", "c.z!p"}), ListDirectory(arcDir_));
}

}  // namespace
}  // namespace e2e
