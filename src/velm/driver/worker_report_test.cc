#include "velm/driver/worker_report.h"

#include <gtest/gtest.h>

namespace {


TEST(WorkerReport, EveryFieldComesBackWhole) {
  ::Run worker;
  worker.stats.converted = 1;
  worker.stats.nested = 4;
  worker.stats.oldBytes = 1234567890123;
  worker.stats.newKilobytes = -5;
  worker.stats.notScanned = 2;
  worker.problems = {{"/a b/x\ny.zip", Outcome::corrupt, SkipReason::none, 7, "/a b/x\ny.z!p"},
                     {"/c.zip", Outcome::skipped, SkipReason::hook, 9}};
  worker.state.typesNotConfigured = {"LZH"};
  worker.programs["UNARC=ARJ"] = {ProgramStatus::notFound, ""};
  worker.programs["PRE="] = {ProgramStatus::crcFailed, ""};
  worker.state.escapePressed = true;
  worker.state.scannerFailed = true;

  WorkerReport back;
  ASSERT_TRUE(DecodeWorkerReport(
      EncodeWorkerReport(MakeWorkerReport(worker, ExitCode::cannotWork, "/a b/x\ny.7z")), &back));
  EXPECT_EQ(ExitCode::cannotWork, back.exitCode);
  EXPECT_EQ("/a b/x\ny.7z", back.madeArchive);
  EXPECT_TRUE(back.escapePressed);

  ::Run main;
  main.programs["UNARC=ZIP"] = {ProgramStatus::found, "/usr/bin/7zz"};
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
  EXPECT_EQ(ProgramStatus::notFound, main.programs.at("UNARC=ARJ").status);
  EXPECT_EQ(ProgramStatus::crcFailed, main.programs.at("PRE=").status);
  EXPECT_EQ("/usr/bin/7zz", main.programs.at("UNARC=ZIP").path);
  EXPECT_FALSE(main.programs.contains("ARC=7Z"));
  EXPECT_TRUE(main.state.escapePressed);
  EXPECT_TRUE(main.state.scannerFailed);
}

// Names from old archives are not always UTF-8; a report carries their bytes.
TEST(WorkerReport, NamesThatAreNotUtf8ComeBackByteForByte) {
  ::Run worker;
  worker.problems = {{"/old/caf\xE9.zip", Outcome::corrupt, SkipReason::none, 1}};
  worker.programs["ARC=7Z"] = {ProgramStatus::found, "/opt/\xFF/7zz"};
  WorkerReport back;
  const std::string text =
      EncodeWorkerReport(MakeWorkerReport(worker, ExitCode::ok, "/old/caf\xE9.7z"));
  ASSERT_TRUE(DecodeWorkerReport(text, &back)) << text;
  ASSERT_EQ(1u, back.problems.size());
  EXPECT_EQ("/old/caf\xE9.zip", back.problems[0].path);
  EXPECT_EQ("/old/caf\xE9.7z", back.madeArchive);
  EXPECT_EQ("/opt/\xFF/7zz", back.programs.at("ARC=7Z").path);
}

TEST(WorkerReport, ALookUpAlreadyDoneHereStays) {
  ::Run worker;
  worker.programs["ARC=7Z"] = {ProgramStatus::notFound, ""};
  WorkerReport back;
  ASSERT_TRUE(
      DecodeWorkerReport(EncodeWorkerReport(MakeWorkerReport(worker, ExitCode::ok, "")), &back));
  ::Run main;
  main.programs["ARC=7Z"] = {ProgramStatus::found, "/usr/bin/7zz"};
  MergeWorkerReport(main, back);
  EXPECT_EQ(ProgramStatus::found, main.programs.at("ARC=7Z").status);
  EXPECT_EQ("/usr/bin/7zz", main.programs.at("ARC=7Z").path);
}

TEST(WorkerReport, ACutReportIsRefused) {
  ::Run worker;
  worker.programs["ARC=7Z"] = {ProgramStatus::found, "/usr/bin/7zz"};
  const std::string whole = EncodeWorkerReport(MakeWorkerReport(worker, ExitCode::ok, "/x.7z"));
  WorkerReport back;
  for (size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(DecodeWorkerReport(whole.substr(0, size), &back)) << size;
  }
}

}  // namespace
