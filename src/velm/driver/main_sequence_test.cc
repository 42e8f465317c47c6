/*
 * Checks the console summary and the exit code of a run. A fixture points a Run at an in-memory
 * screen through a screen view, prints the summary, and reads the written rows back as trimmed
 * text. Kilobyte figures come from DiskKilobytes, which rounds each size up to whole clusters of
 * run.state.clusterBytes.
 */
#include "velm/driver/main_sequence.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/run_view.h"
#include "ui/screen.h"
#include "velm/driver/archive_report.h"

namespace {

struct SummaryFixture : ::testing::Test {
  SummaryFixture() {
    run.screen = &screen;
    run.view = view.get();
    // Unless a test sets its own kilobyte figures, they are computed against 2048-byte clusters.
    run.state.clusterBytes = 2048;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    // Rows start at 1, and the cursor stands on the next unwritten row, so only rows already
    // printed are read.
    for (int row = 1; row < screen.WhereY(); ++row) {
      std::string text = screen.RowText(row);
      // Trailing blanks of the fixed-width row are cut. An all-blank row gives npos + 1, which is
      // 0, so it becomes "".
      text.erase(text.find_last_not_of(' ') + 1);
      lines.push_back(text);
    }
    return lines;
  }
  MemoryScreen screen;
  const std::unique_ptr<RunView> view = MakeScreenView(screen);
  ::Run run;
};

TEST_F(SummaryFixture, NormalFormWithKilobytesFromClusters) {
  run.stats.converted = 1;
  run.stats.oldBytes = 1234567;
  // 1234567 bytes fill 603 clusters of 2048 bytes, which is 1234944 bytes or 1206k. 1000000 bytes
  // fill 489 clusters, or 978k.
  run.stats.oldKilobytes = DiskKilobytes(run, 1234567);
  run.stats.newBytes = 1000000;
  run.stats.newKilobytes = DiskKilobytes(run, 1000000);
  PrintSummary(run);
  // Zero counters print no line. The savings kilobytes are the difference of the two kilobyte
  // figures (1206 - 978 = 228), not the bytes saved divided by 1024.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Converted:       1",
                         "",
                         "Old size:  1234567 bytes  (1206k)",
                         "New size:  1000000 bytes  (978k)",
                         "Savings:    234567 bytes  (228k)",
                     }));
}

TEST_F(SummaryFixture, OptionalLinesAndNegativeSavings) {
  // The kilobytes are set by hand here, so the savings line shows 2 - 4 = -2k beside 100 - 300 =
  // -200 bytes.
  run.stats = {.converted = 3,
               .sfx = 1,
               .nested = 2,
               .corrupted = 4,
               .infected = 5,
               .skipped = 6,
               .ageSkipped = 7,
               .oldBytes = 100,
               .oldKilobytes = 2,
               .newBytes = 300,
               .newKilobytes = 4};
  PrintSummary(run);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Converted:       3",
                         "Sfx:             1",
                         "Nested:          2",
                         "Corrupted:       4",
                         "Infected:        5",
                         "Skipped:         6",
                         "Age skip:        7",
                         "",
                         "Old size:      100 bytes  (2k)",
                         "New size:      300 bytes  (4k)",
                         "Savings:      -200 bytes  (-2k)",
                     }));
}

TEST_F(SummaryFixture, TestModePrintsFailureLinesEvenWhenZero) {
  // In test mode the size lines are left out, and "Tested good" shows the converted count.
  run.configured.testOnly = true;
  run.stats.converted = 12;
  PrintSummary(run);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Tested good:    12",
                         "Corrupted:       0",
                         "Infected:        0",
                     }));
}

TEST_F(SummaryFixture, CountsBeyondSixteenBitsDoNotWrap) {
  run.stats.converted = 70000;
  // 5000000000 bytes fill 2441407 clusters of 2048, or 4882814k. The count exceeds 16 bits and the
  // byte figure exceeds 32 bits.
  run.stats.oldBytes = 5'000'000'000;
  run.stats.oldKilobytes = DiskKilobytes(run, 5'000'000'000);
  PrintSummary(run);
  EXPECT_EQ(Lines()[0], "Converted:   70000");
  EXPECT_EQ(Lines()[2], "Old size:  5000000000 bytes  (4882814k)");
}

TEST(DiskKilobytes, RoundsUpToWholeClusters) {
  struct Case {
    uint64_t cluster;
    int64_t size;
    int64_t kilobytes;
  };
  // Whole clusters times cluster bytes are divided by 1024 with the remainder dropped. 100 bytes
  // in one 512-byte cluster give 0k, 1000 bytes in two clusters give 1k, and 1 byte in a
  // 65536-byte cluster gives 64k. Size 0 takes no cluster.
  const Case cases[] = {
      {512, 0, 0}, {512, 100, 0}, {512, 1000, 1}, {2048, 100, 2}, {2048, 0, 0}, {65536, 1, 64},
  };
  for (const Case& c : cases) {
    ::Run run;
    run.state.clusterBytes = c.cluster;
    EXPECT_EQ(DiskKilobytes(run, c.size), c.kilobytes) << c.cluster << " " << c.size;
  }
}

TEST(SummaryExitCode, InfectedWinsOverOtherFailures) {
  // An infected count decides the code whatever else failed. 65536 corrupted checks that the count
  // is not cut to 16 bits, where it would read as 0.
  EXPECT_EQ(SummaryExitCode({}), ExitCode::ok);
  EXPECT_EQ(SummaryExitCode({.corrupted = 1}), ExitCode::archiveFailed);
  EXPECT_EQ(SummaryExitCode({.corrupted = 1, .infected = 1}), ExitCode::virusFound);
  EXPECT_EQ(SummaryExitCode({.infected = 1}), ExitCode::virusFound);
  EXPECT_EQ(SummaryExitCode({.corrupted = 65536}), ExitCode::archiveFailed);
}

}  // namespace
