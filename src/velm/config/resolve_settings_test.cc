/*
 * Checks ResolveSettings by applying configuration lines, then the command line, then resolving,
 * on a fresh TestRun per case, and inspecting the resulting Settings.
 */
#include "velm/config/resolve_settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "test_util.h"
#include "velm/config/config_file.h"
#include "velm/config/switches.h"
#include "velm/config/test_run.h"

namespace {

struct ResolveCase {
  std::vector<std::string> lines;  ///< configuration lines, then...
  std::vector<std::string> args;   ///< ...the command line
  std::function<void(const Settings&)> check;
};

TEST(ResolveSettings, SettlesDependentSettings) {
  // /T overrides /P+, /F+, /C+ and NESTED=SAME from the configuration and sets nestedTest. /S+
  // clears flagAttributes, /C+ alone sets listConverted, /I+ zeroes AGE=30, and /O leaves
  // nestedSame true even with /T.
  const ResolveCase cases[] = {
      {{"SWITCH=/P+ /F+"},
       {"/T"},
       [](const Settings& s) {
         EXPECT_FALSE(s.preventOverwrite);
         EXPECT_FALSE(s.listConverted);
         EXPECT_TRUE(s.keepOriginal);
         EXPECT_FALSE(s.callFixer);
         EXPECT_TRUE(s.nestedTest);
         EXPECT_FALSE(s.nestedSame);
       }},
      {{"NESTED=SAME", "SWITCH=/C+"},
       {"/T"},
       [](const Settings& s) {
         EXPECT_FALSE(s.nestedSame);
         EXPECT_FALSE(s.callFixer);
         EXPECT_FALSE(s.listConverted);
       }},
      {{}, {"/S+"}, [](const Settings& s) { EXPECT_FALSE(s.flagAttributes); }},
      {{}, {"/S-"}, [](const Settings& s) { EXPECT_TRUE(s.flagAttributes); }},
      {{"SWITCH=/C+"}, {"a.zip"}, [](const Settings& s) { EXPECT_TRUE(s.listConverted); }},
      {{"AGE=30"}, {"/I+"}, [](const Settings& s) { EXPECT_EQ(0, s.maxAge); }},
      {{"AGE=30"}, {"/I-"}, [](const Settings& s) { EXPECT_EQ(30, s.maxAge); }},
      {{},
       {"/O", "/T"},
       [](const Settings& s) {
         EXPECT_TRUE(s.nestedSame);
         EXPECT_TRUE(s.nestedTest);
       }},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lines) + ::testing::PrintToString(c.args));
    ScopedTempDir dir;
    TestRun t;
    // Configuration lines go first so the command line can override them, and ResolveSettings
    // comes last because it reads the combined result.
    for (const std::string& line : c.lines) ApplyConfigurationLine(t.run, line);
    ApplyCommandLine(t.run, c.args);
    ResolveSettings(t.run);
    c.check(t.run.configured);
  }
}

}  // namespace
