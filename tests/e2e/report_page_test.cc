// The report page as a team lead gets it: a share converted in two shards,
// with converted, damaged, subfolder and nested archives, summed up by
// `velm --report --html` and read in headless Chromium after its script ran.
//
// VELM_REPORT_SCREENSHOT=/path/page.png keeps the test's screenshot there
// (docs/report-page.png is made so).

#include <cstdlib>

#include "velm_fixture.h"

namespace e2e {
namespace {

class ReportPageTest : public VelmTest {
 protected:
  /// Chromium's flags for a run that loads nothing from elsewhere.
  std::string Chromium() const {
    return "/usr/bin/chromium --headless --no-sandbox --disable-gpu --disable-quic"
           " --no-first-run --disable-background-networking --disable-component-update"
           " --disable-sync --user-data-dir=" +
           ShellQuote(root_ + "/profile") + " --window-size=1280,900 ";
  }
};

TEST_F(ReportPageTest, AShareOfManyKindsGivesAPageToForward) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
  for (int i = 0; i < 3; ++i) {
    Pack(Arc("docs/report" + std::to_string(i) + ".zip"),
         {{"report.txt", std::string(4000 + i, 'r') + "\n"}, {"notes.txt", "notes\n"}});
  }
  Pack(Arc("docs/tools.arj"), SomeFiles());
  Pack(Arc("docs/old.lzh"), SomeFiles());
  Pack(Arc("games/SAVES.ZIP"), {{"top.txt", "top\n"}, {"saves/one.sav", "one\n"}});
  Pack(Arc("games/MAPS.ZIP"), {{"top.txt", "top\n"}, {"maps/one.map", "map\n"}});
  Pack(root_ + "/inner/INNER.LZH", SomeFiles());
  Pack(Arc("games/BUNDLE.ZIP"),
       {{"INNER.LZH", ReadFile(root_ + "/inner/INNER.LZH")}, {"readme.txt", "bundle\n"}});
  // Damaged where only unpacking finds it: a stored member's bytes changed
  // under its CRC, so that the archiver says why.
  Pack(Arc("games/BROKEN.ZIP"), {{"level.dat", "the level data, all of it\n"}}, "-0");
  std::string broken = ReadFile(Arc("games/BROKEN.ZIP"));
  broken.replace(broken.find("all of it"), 9, "half of i");
  WriteFile(Arc("games/BROKEN.ZIP"), broken);
  std::vector<std::string> shards;
  for (const char* shard : {"0/2", "1/2"}) {
    shards.push_back(root_ + "/shard" + std::string(1, shard[0]) + ".json");
    env_["VELMJSON"] = shards.back();
    // LZH has no packer, so "*.*" passes it over and the nested one stays
    // inside; named, it is converted.
    const VelmResult r =
        Velm({"--shard=" + std::string(shard), "-q", "/R", "/E7Z", Arc("*.*"), Arc("*.lzh")});
    EXPECT_LE(r.exitCode, 2) << r.screen;
  }
  const std::string page = root_ + "/report.html";
  std::string text;
  EXPECT_EQ(2, RunShell(ShellQuote(BuiltProgram("velm")) + " --report --html=" + ShellQuote(page) +
                            " " + ShellQuote(shards[0]) + " " + ShellQuote(shards[1]),
                        &text));
  // The text report groups as the page does: damaged first, with counts.
  const size_t corrupt = text.find("  archive is corrupt: 1\n");
  const size_t folders = text.find("  archive contains subdirectories: 2\n");
  ASSERT_NE(std::string::npos, corrupt) << text;
  ASSERT_NE(std::string::npos, folders) << text;
  EXPECT_LT(corrupt, folders) << text;
  EXPECT_NE(std::string::npos, text.find("    /B converts them: velm /B ")) << text;

  std::string dom;
  ASSERT_EQ(0,
            RunShell(Chromium() + "--dump-dom file://" + ShellQuote(page) + " 2>/dev/null", &dom));
  // The headline: what, how much was saved, when, where and how.
  for (const std::string& expected :
       {std::string("<h1 id=\"headline\">6 archives converted, 3 not</h1>"),
        std::string("<span id=\"saved\">"), std::string("<span id=\"when\">"),
        std::string("<span id=\"hosts\">on "), std::string("--shard=0/2 -q /R /E7Z"),
        std::string("--shard=1/2 -q /R /E7Z")}) {
    EXPECT_NE(std::string::npos, dom.find(expected)) << expected << "\n" << dom;
  }
  // The groups, worst first, with counts, what would convert them and what
  // the archiver said about the damaged one.
  const size_t damaged = dom.find(
      "<article class=\"group damaged\" data-severity=\"damaged\" "
      "data-count=\"1\"><h3><span class=\"count\">1</span> archive "
      "is corrupt");
  const size_t rule = dom.find(
      "<article class=\"group rule\" data-severity=\"rule\" "
      "data-count=\"2\"><h3><span class=\"count\">2</span> archive "
      "contains subdirectories");
  ASSERT_NE(std::string::npos, damaged) << dom;
  ASSERT_NE(std::string::npos, rule) << dom;
  EXPECT_LT(damaged, rule);
  EXPECT_NE(std::string::npos, dom.find("<pre class=\"errors\">", damaged)) << dom;
  EXPECT_NE(std::string::npos, dom.find("/B converts them: <code>velm /B ", rule)) << dom;
  EXPECT_NE(std::string::npos, dom.find("BUNDLE.ZIP/INNER.LZH</code>")) << dom;
  // The table: every failure once, the script ran (sorted, counted).
  const size_t table = dom.find("<table id=\"failures\"");
  ASSERT_NE(std::string::npos, table) << dom;
  EXPECT_NE(std::string::npos, dom.find("data-sorted=\"0+\"")) << dom;
  EXPECT_NE(std::string::npos, dom.find("<span id=\"shown\">3 of 3 shown</span>")) << dom;
  for (const char* name : {"games/BROKEN.ZIP", "games/MAPS.ZIP", "games/SAVES.ZIP"}) {
    EXPECT_NE(std::string::npos, dom.find(Arc(name) + "</td>", table)) << name;
  }
  // No raw keys of the records.
  for (const char* key : {"old_bytes", "age_skipped", "new_kilobytes", "unusable_unpacker"}) {
    EXPECT_EQ(std::string::npos, dom.find(key)) << key;
  }

  const std::string shot = root_ + "/page.png";
  ASSERT_EQ(0, RunShell("cd " + ShellQuote(root_) + " && " + Chromium() + "--screenshot=" +
                        ShellQuote(shot) + " file://" + ShellQuote(page) + " >/dev/null 2>&1"));
  const std::string png = ReadFile(shot);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ("\x89PNG", png.substr(0, 4));
  if (const char* keep = std::getenv("VELM_REPORT_SCREENSHOT"))
    fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace e2e
