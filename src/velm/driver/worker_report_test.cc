#include "velm/driver/worker_report.h"

#include <gtest/gtest.h>

namespace {

::Run RunWithPrograms() {
  ::Run run;
  run.settings.packers = {{ProgramStatus::notLookedUp, "7Z", "7zz", "a %1"}};
  run.settings.unpackers = {{ProgramStatus::notLookedUp, "ZIP", "7zz", "x %1"},
                            {ProgramStatus::notLookedUp, "ARJ", "arj", "x %1"}};
  run.settings.preHook.program = "pre";
  return run;
}

TEST(WorkerReport, EveryFieldComesBackWhole) {
  ::Run worker = RunWithPrograms();
  worker.stats.converted = 1;
  worker.stats.nested = 4;
  worker.stats.oldBytes = 1234567890123;
  worker.stats.newKilobytes = -5;
  worker.stats.notScanned = 2;
  worker.problems = {{"/a b/x\ny.zip", Outcome::corrupt, SkipReason::none, 7, "/a b/x\ny.z!p"},
                     {"/c.zip", Outcome::skipped, SkipReason::hook, 9}};
  worker.state.typesNotConfigured = {"LZH"};
  worker.settings.unpackers[1].status = ProgramStatus::notFound;
  worker.settings.preHook.status = ProgramStatus::crcFailed;
  worker.settings.preHook.program.clear();
  worker.state.escapePressed = true;
  worker.state.scannerFailed = true;

  WorkerReport back;
  ASSERT_TRUE(DecodeWorkerReport(
      EncodeWorkerReport(MakeWorkerReport(worker, ExitCode::cannotWork, "/a b/x\ny.7z")), &back));
  EXPECT_EQ(ExitCode::cannotWork, back.exitCode);
  EXPECT_EQ("/a b/x\ny.7z", back.madeArchive);
  EXPECT_TRUE(back.escapePressed);

  ::Run main = RunWithPrograms();
  main.stats.converted = 2;
  main.problems = {{"/first.zip", Outcome::corrupt, SkipReason::none, 3}};
  main.state.typesNotConfigured = {"LZH", "ARC"};
  MergeWorkerReport(main, back);
  EXPECT_EQ(3u, main.stats.converted);
  EXPECT_EQ(4u, main.stats.nested);
  EXPECT_EQ(1234567890123, main.stats.oldBytes);
  EXPECT_EQ(-5, main.stats.newKilobytes);
  EXPECT_EQ(2u, main.stats.notScanned);
  ASSERT_EQ(3u, main.problems.size());
  EXPECT_EQ("/a b/x\ny.zip", main.problems[1].path);
  EXPECT_EQ("/a b/x\ny.z!p", main.problems[1].now);
  EXPECT_EQ(SkipReason::hook, main.problems[2].reason);
  EXPECT_EQ(9u, main.problems[2].order);
  EXPECT_TRUE(main.madeArchives.contains("/a b/x\ny.7z"));
  EXPECT_EQ((std::vector<std::string>{"LZH", "ARC"}), main.state.typesNotConfigured);
  EXPECT_EQ(ProgramStatus::notFound, main.settings.unpackers[1].status);
  EXPECT_EQ(ProgramStatus::crcFailed, main.settings.preHook.status);
  EXPECT_EQ("", main.settings.preHook.program);
  EXPECT_EQ(ProgramStatus::notLookedUp, main.settings.unpackers[0].status);
  EXPECT_TRUE(main.state.escapePressed);
  EXPECT_TRUE(main.state.scannerFailed);
}

// Names from old archives are not always UTF-8; a report carries their bytes.
TEST(WorkerReport, NamesThatAreNotUtf8ComeBackByteForByte) {
  ::Run worker = RunWithPrograms();
  worker.problems = {{"/old/caf\xE9.zip", Outcome::corrupt, SkipReason::none, 1}};
  worker.settings.packers[0].status = ProgramStatus::found;
  worker.settings.packers[0].program = "/opt/\xFF/7zz";
  WorkerReport back;
  const std::string text =
      EncodeWorkerReport(MakeWorkerReport(worker, ExitCode::ok, "/old/caf\xE9.7z"));
  ASSERT_TRUE(DecodeWorkerReport(text, &back)) << text;
  ASSERT_EQ(1u, back.problems.size());
  EXPECT_EQ("/old/caf\xE9.zip", back.problems[0].path);
  EXPECT_EQ("/old/caf\xE9.7z", back.madeArchive);
  EXPECT_EQ("/opt/\xFF/7zz", back.programs[0].program);
}

TEST(WorkerReport, ALookUpAlreadyDoneHereStays) {
  ::Run worker = RunWithPrograms();
  worker.settings.packers[0].status = ProgramStatus::notFound;
  WorkerReport back;
  ASSERT_TRUE(
      DecodeWorkerReport(EncodeWorkerReport(MakeWorkerReport(worker, ExitCode::ok, "")), &back));
  ::Run main = RunWithPrograms();
  main.settings.packers[0].status = ProgramStatus::found;
  main.settings.packers[0].program = "/usr/bin/7zz";
  MergeWorkerReport(main, back);
  EXPECT_EQ(ProgramStatus::found, main.settings.packers[0].status);
  EXPECT_EQ("/usr/bin/7zz", main.settings.packers[0].program);
}

TEST(WorkerReport, ACutReportIsRefused) {
  const std::string whole =
      EncodeWorkerReport(MakeWorkerReport(RunWithPrograms(), ExitCode::ok, "/x.7z"));
  WorkerReport back;
  for (size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(DecodeWorkerReport(whole.substr(0, size), &back)) << size;
  }
}

}  // namespace
