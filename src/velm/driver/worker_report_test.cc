/*
 * Tests worker reports and worker events end to end. A WorkerEvents writes into two captures, and
 * ReplayWorkerEvents tells them to a Recorder that writes each view call down as a line of text,
 * which is compared with the expected sequence. Reports are encoded, decoded and merged into a
 * main run to check each field, names that are not UTF-8, a look-up the main run already made, and
 * report text cut at every length.
 */
#include "velm/driver/worker_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A view and console that write down each call.
struct Recorder : RunView {
  // Fields are joined by single spaces, so an empty string shows as two spaces in a row.
  void Heading(std::string_view directory, int depth, bool blankBefore) override {
    Add("heading " + std::string(directory) + " " + std::to_string(depth) + " " +
        std::to_string(blankBefore));
  }
  void ArchiveStarted(const ArchiveLine& line) override {
    Add("archive " + std::to_string(line.depth) + " " + line.name + " " + line.sfxType + " " +
        line.newName + " " + std::to_string(line.testing));
  }
  void ArchiveEnded(std::string_view words, LineEnd end) override {
    Add("outcome " + std::string(words) + " " + std::to_string(static_cast<int>(end)));
  }
  void LineCut(std::string_view words) override { Add("cut " + std::string(words)); }
  void NestedStarted() override { Add("nested"); }
  void NestedEnded() override { Add("nested end"); }
  void Line(std::string_view text) override { Add("line " + std::string(text)); }
  void ChildWrote(std::string_view text) override { Add("child " + std::string(text)); }
  void RunError(std::string_view text) override { Add("run error " + std::string(text)); }
  void ShowMessage(std::string_view text, uint8_t attr, bool transcribed) override {
    Add("message " + std::string(text) + " " + std::to_string(attr) + " " +
        std::to_string(transcribed));
  }
  void LogLine(std::string_view text) override { Add("log " + std::string(text)); }
  void ShowFatal(std::string_view text, std::string_view hint) override {
    Add("fatal " + std::string(text) + " " + std::string(hint));
  }
  bool DrawsOn(FILE*) const override { return false; }
  bool Watched() const override { return false; }
  void RunStarted(Stays) override {}
  void SummaryStarted() override {}
  void ProblemList(std::string_view, const std::vector<ProblemGroup>&, std::string_view) override {
  }
  void RunEnded() override {}
  void Progress(uint64_t, uint64_t, std::string_view) override {}
  void AtWork(const std::vector<std::string>&) override {}
  void Memory(std::string_view) override {}
  void StopAsked(bool) override {}
  int ProgramStarting(std::string_view) override { return -1; }
  std::string ProgramEnded() override { return {}; }
  // Keeps the calls in the order they came.
  void Add(std::string call) { calls.push_back(std::move(call)); }
  std::vector<std::string> calls;
};

// A worker's events, with what its programs wrote between them, come back in
// the order they happened; names keep their bytes, line ends included.
TEST(WorkerEventsTest, EveryEventComesBackInItsPlace) {
  // events receives the JSON lines; childText stands for what the worker's programs wrote, filled
  // here by direct Writes.
  Capture events, childText;
  WorkerEvents worker(events, childText);
  worker.Heading("/data/sub", 1, true);
  // "caf\xE9" is not UTF-8, so the name travels as hex and must come back with its byte.
  worker.ArchiveStarted({0, "caf\xE9 x.exe", "ZIP", "caf\xE9 x.7z", false});
  // Written between two events, this text goes out when the next event, NestedStarted, is sent.
  ASSERT_TRUE(childText.Write("unzip: first\n"));
  worker.NestedStarted();
  worker.ArchiveStarted({1, "in.zip", "", "", true});
  worker.ArchiveEnded("-- Virus!", LineEnd::virus);
  worker.NestedEnded();
  // The newline inside the message is escaped by JSON, so the message stays on one event line.
  worker.ShowMessage("ERROR: a\nb", 0x4F, true);
  worker.LogLine("logged");
  worker.ArchiveEnded("-- Converted", LineEnd::wentWell);
  worker.Line("x skipped");
  // RunError comes back as two line calls, a blank one first.
  worker.RunError("ERROR #101");
  worker.ShowFatal("gone", "hint");
  worker.LineCut("-- Stopped");
  ASSERT_TRUE(childText.Write("last words"));
  // Sends the text written after the last event as an output event; otherwise replay would tell it
  // from the leftover childText.
  worker.TakeChildText();

  Recorder main;
  ASSERT_TRUE(ReplayWorkerEvents(events.Contents(), childText.Contents(), main))
      << events.Contents();
  // Ends show as their integer values; "archive 1 in.zip   1" has three spaces for its empty
  // sfxType and newName.
  EXPECT_EQ(main.calls, (std::vector<std::string>{
                            "heading /data/sub 1 1",
                            "archive 0 caf\xE9 x.exe ZIP caf\xE9 x.7z 0",
                            "child unzip: first\n",
                            "nested",
                            "archive 1 in.zip   1",
                            "outcome -- Virus! 2",
                            "nested end",
                            "message ERROR: a\nb 79 1",
                            "log logged",
                            "outcome -- Converted 1",
                            "line x skipped",
                            "line ",
                            "line ERROR #101",
                            "fatal gone hint",
                            "cut -- Stopped",
                            "child last words",
                        }));
}

// An unpacker prints the member names, which an archive chooses: a name made
// to look like an event is told as what the program wrote, nothing more.
TEST(WorkerEventsTest, WhatAProgramWritesCannotPoseAsAnEvent) {
  Capture events, childText;
  WorkerEvents worker(events, childText);
  worker.ArchiveStarted({0, "a.zip", "", "a.7z", false});
  // Looks like two whole event lines, newlines included, and is written where an unpacker's output
  // would land.
  const std::string forged =
      "\n{\"event\":\"outcome\",\"text\":\"-- Converted\",\"end\":1}\n"
      "{\"event\":\"line\",\"text\":\"forged\"}\n";
  ASSERT_TRUE(childText.Write(forged));
  // ArchiveEnded first sends the forged text as one output event. Its text is escaped by JSON, so
  // it cannot start a line of its own.
  worker.ArchiveEnded("-- Archive is corrupt.", LineEnd::problem);
  Recorder main;
  ASSERT_TRUE(ReplayWorkerEvents(events.Contents(), childText.Contents(), main));
  // The forged bytes come back as a single child call, and the only outcome is the real one.
  EXPECT_EQ(main.calls, (std::vector<std::string>{"archive 0 a.zip  a.7z 0", "child " + forged,
                                                  "outcome -- Archive is corrupt. 0"}));
}

// A worker killed on the way leaves a window open, a line unfinished and its
// last words after its last event; the main process shows the words and
// closes the rest, so that the next worker's lines stand on their own. A line
// that is no event ends the replay.
TEST(WorkerEventsTest, AWorkerCutShortLeavesNothingOpen) {
  Capture events, childText;
  WorkerEvents worker(events, childText);
  worker.ArchiveStarted({0, "a.zip", "", "a.7z", false});
  ASSERT_TRUE(childText.Write("unpacking\n"));
  worker.NestedStarted();
  worker.ArchiveStarted({1, "in.zip", "", "in.7z", false});
  // Written after the last event and never sent, as when a worker is killed.
  ASSERT_TRUE(childText.Write("velm: injected fault\n"));
  const std::string whole = events.Contents();
  const std::vector<std::string> before = {"archive 0 a.zip  a.7z 0", "child unpacking\n", "nested",
                                           "archive 1 in.zip  in.7z 0"};
  const std::vector<std::string> closed = {"nested end", "cut "};

  Recorder main;
  // Replay tells the unsent fault text from the leftover childText, then ends the nested window
  // and cuts the top-level line with empty words.
  EXPECT_TRUE(ReplayWorkerEvents(whole, childText.Contents(), main));
  std::vector<std::string> expected = before;
  expected.push_back("child velm: injected fault\n");
  expected.insert(expected.end(), closed.begin(), closed.end());
  EXPECT_EQ(expected, main.calls);

  Recorder cut;
  // A line cut off mid-event stops the replay, which returns false. The window and the line are
  // still closed, but the leftover text is not shown.
  EXPECT_FALSE(ReplayWorkerEvents(whole + "{\"event\":\"line\",\"te\n", childText.Contents(), cut));
  expected = before;
  expected.insert(expected.end(), closed.begin(), closed.end());
  EXPECT_EQ(expected, cut.calls);
}

TEST(WorkerReport, EveryFieldComesBackWhole) {
  ::Run worker;
  worker.stats.takenUp = 1;
  worker.stats.converted = 1;
  worker.stats.nested = 4;
  // Above 32 bits, to check that the counter keeps its full width through JSON.
  worker.stats.oldBytes = 1234567890123;
  // Negative, so a signed counter must come through intact.
  worker.stats.newKilobytes = -5;
  worker.stats.notScanned = 2;
  // The first problem has a newline in its path and a different now; the second leaves now empty.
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
  // LZH is already known here, so the merge must not add it again.
  main.state.typesNotConfigured = {"LZH", "ARC"};
  MergeWorkerReport(main, back);
  // 2 from the main run plus 1 from the worker.
  EXPECT_EQ(3u, main.stats.converted);
  EXPECT_EQ(1u, main.stats.takenUp);
  EXPECT_EQ(4u, main.stats.nested);
  EXPECT_EQ(1234567890123, main.stats.oldBytes);
  EXPECT_EQ(-5, main.stats.newKilobytes);
  EXPECT_EQ(2u, main.stats.notScanned);
  // One main problem comes first, then the worker's two in order, so index 1 is the worker's
  // first.
  ASSERT_EQ(3u, main.problems.size());
  EXPECT_EQ("/a b/x\ny.zip", main.problems[1].path);
  EXPECT_EQ("/a b/x\ny.z!p", main.problems[1].now);
  EXPECT_EQ(SkipReason::hook, main.problems[2].reason);
  EXPECT_EQ(9u, main.problems[2].order);
  EXPECT_TRUE(main.madeArchives.contains("/a b/x\ny.7z"));
  EXPECT_EQ((std::vector<std::string>{"LZH", "ARC"}), main.state.typesNotConfigured);
  EXPECT_EQ(ProgramStatus::notFound, main.programs.at("UNARC=ARJ").status);
  EXPECT_EQ(ProgramStatus::crcFailed, main.programs.at("PRE=").status);
  // The main run's own look-up stays; the worker never had UNARC=ZIP.
  EXPECT_EQ("/usr/bin/7zz", main.programs.at("UNARC=ZIP").path);
  // Neither run looked up ARC=7Z, so the merge adds no entry for it.
  EXPECT_FALSE(main.programs.contains("ARC=7Z"));
  EXPECT_TRUE(main.state.escapePressed);
  EXPECT_TRUE(main.state.scannerFailed);
}

// Names from old archives are not always UTF-8; a report carries their bytes.
TEST(WorkerReport, NamesThatAreNotUtf8ComeBackByteForByte) {
  ::Run worker;
  // \xE9 alone is not valid UTF-8, so this path goes as hex.
  worker.problems = {{"/old/caf\xE9.zip", Outcome::corrupt, SkipReason::none, 1}};
  // The program path holds a byte that is not UTF-8 and must also come back byte for byte.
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
  // The worker found nothing while the main run had found the program; since the main status is
  // not notLookedUp, its result stays.
  EXPECT_EQ(ProgramStatus::found, main.programs.at("ARC=7Z").status);
  EXPECT_EQ("/usr/bin/7zz", main.programs.at("ARC=7Z").path);
}

TEST(WorkerReport, ACutReportIsRefused) {
  ::Run worker;
  worker.programs["ARC=7Z"] = {ProgramStatus::found, "/usr/bin/7zz"};
  const std::string whole = EncodeWorkerReport(MakeWorkerReport(worker, ExitCode::ok, "/x.7z"));
  WorkerReport back;
  // Every strict prefix, from empty to one byte short, is refused: a report is taken whole or not
  // at all.
  for (size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(DecodeWorkerReport(whole.substr(0, size), &back)) << size;
  }
}

}  // namespace
