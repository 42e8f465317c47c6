/*
 * Tests the JSON outcome file. With VELMJSON set, each RecordOutcome adds one JSON line, and
 * RecordSummary adds a summary line and closes the file. With it unset, nothing is opened and both
 * calls still return. A third test checks that every outcome and skip reason has a distinct JSON
 * name.
 */
#include "velm/driver/outcome_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "test_util.h"

namespace {

// Each line is parsed as its own JSON value, so a record spread over two lines, or a stray line
// that is not JSON, throws.
std::vector<nlohmann::json> Records(const std::string& path) {
  std::vector<nlohmann::json> records;
  std::istringstream lines(ReadFile(path));
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

TEST(OutcomeLog, OneLinePerArchiveAndASummaryWithTheExitCode) {
  ScopedTempDir dir;
  const std::string file = dir.path() + "/out.json";
  setenv("VELMJSON", file.c_str(), 1);
  ::Run run;
  OpenOutcomeLog(run);
  // The variable is read only when the log is opened, so it can be removed at once without leaking
  // into other tests.
  unsetenv("VELMJSON");
  ASSERT_TRUE(run.outcomeLog.IsOpen());
  // Aggregate order is path, type, target, outcome, old size, new size, reason, nested.
  RecordOutcome(run,
                {"/a/b c.zip", "ZIP", "ARJ", Outcome::converted, 100, 80, SkipReason::none, 2});
  // A path that is not UTF-8: PutName keeps its exact bytes in path_hex, two upper-case hex digits
  // per byte.
  RecordOutcome(run, {std::string("/a/\xff\xfe.zip"), "ZIP", "ARJ", Outcome::corrupt, 5, 0});
  run.stats.converted = 1;
  run.stats.corrupted = 1;
  RecordSummary(run, ExitCode::archiveFailed);

  const auto records = Records(file);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["path"], "/a/b c.zip");
  EXPECT_EQ(records[0]["outcome"], "converted");
  EXPECT_EQ(records[0]["old_size"], 100);
  EXPECT_EQ(records[0]["new_size"], 80);
  EXPECT_EQ(records[1]["outcome"], "corrupt");
  EXPECT_EQ(records[1]["path_hex"], "2F612FFFFE2E7A6970");
  EXPECT_FALSE(records[0].contains("path_hex"));
  EXPECT_EQ(records[0]["nested"], 2);
  EXPECT_FALSE(records[0].contains("reason"));
  EXPECT_FALSE(records[1].contains("nested"));
  EXPECT_EQ(records[2]["exit_code"], 2);
  EXPECT_EQ(records[2]["summary"]["corrupted"], 1);
  // RecordSummary closes the file itself.
  EXPECT_FALSE(run.outcomeLog.IsOpen());
}

TEST(OutcomeLog, UnsetVariableWritesNothing) {
  unsetenv("VELMJSON");
  ::Run run;
  OpenOutcomeLog(run);
  EXPECT_FALSE(run.outcomeLog.IsOpen());
  RecordOutcome(run, {"x.zip", "ZIP", "ZIP", Outcome::passed, 1, 1});
  RecordSummary(run, ExitCode::ok);
}

// Scripts tell outcomes apart by their names, and users by their list texts.
TEST(OutcomeWords, EveryOutcomeAndReasonHasItsOwnNameAndAText) {
  std::set<std::string_view> names;
  for (int i = 0; i < kOutcomeCount; ++i) {
    const OutcomeWords words = WordsOf(static_cast<Outcome>(i));
    EXPECT_FALSE(words.json.empty()) << i;
    EXPECT_FALSE(words.list.empty()) << words.json;
    EXPECT_TRUE(names.insert(words.json).second) << words.json;
  }
  // The loop starts at 1, so the reason at index 0 is not checked. The reasons share one set with
  // the outcomes, so no reason name may equal an outcome name.
  for (int i = 1; i < kSkipReasonCount; ++i) {
    const ReasonWords words = WordsOf(static_cast<SkipReason>(i));
    EXPECT_FALSE(words.json.empty()) << i;
    EXPECT_NE(words.json, words.list);
    EXPECT_TRUE(names.insert(words.json).second) << words.json;
  }
}

}  // namespace
