#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/worker_process.h"
#include "ui/run_view.h"
#include "velm/run.h"

/// What a worker process brings back to the main process besides the text it
/// would have written (screen, log, VELMJSON, FILES.FIX).
struct WorkerReport {
  ExitCode exitCode = ExitCode::ok;  ///< ok, or the code that ends the run
  RunStats stats;                    ///< counted by the worker alone
  std::vector<Problem> problems;
  std::string madeArchive;  ///< the new archive it put in place; empty none
  std::vector<std::string> typesNotConfigured;
  ProgramCatalogue programs;  ///< the look-ups as the worker ended with them
  bool escapePressed = false;
  bool scannerFailed = false;  ///< the scanner failed to run: the others do not run it
};

/// The report of a worker whose counters started at zero with its archive.
WorkerReport MakeWorkerReport(const Run& run, ExitCode exitCode, const std::string& madeArchive);
std::string EncodeWorkerReport(const WorkerReport& report);
/// False when `text` is not a whole report (the worker died first).
bool DecodeWorkerReport(std::string_view text, WorkerReport* report);
/// Adds a worker's report to the main process's run.
void MergeWorkerReport(Run& run, const WorkerReport& report);

/// A worker's view and console: each event is a line of JSON in `events`,
/// for the main process to tell its own view and console in the order it
/// happened. What the worker's programs wrote (its standard output and
/// error, in `childText`) goes between the events as it came, inside an
/// event of its own: a member name that an unpacker prints cannot pose as an
/// event.
class WorkerEvents : public RunView {
 public:
  WorkerEvents(const Capture& events, const Capture& childText)
      : events_(events), childText_(childText) {}

  void Heading(std::string_view directory, int depth, bool blankBefore) override;
  void ArchiveStarted(const ArchiveLine& line) override;
  void ArchiveEnded(std::string_view words, LineEnd end) override;
  void LineCut(std::string_view words) override;
  void NestedStarted() override;
  void NestedEnded() override;
  void Line(std::string_view text) override;
  void ChildWrote(std::string_view text) override;
  /// In a worker the error ends its archive, not the main process's screen:
  /// it comes as lines.
  void RunError(std::string_view text) override;

  // The main process shows its own figures, starts and sums up the run, and
  // keeps the screen its own.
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
  std::string ProgramEnded() override;

  void ShowMessage(std::string_view text, uint8_t attr, bool transcribed) override;
  void LogLine(std::string_view text) override;
  void ShowFatal(std::string_view text, std::string_view hint) override;
  bool DrawsOn(FILE* stream) const override;

  /// Sends what the programs wrote since the last event; once more at the end.
  void TakeChildText();

 private:
  /// Sends one event, a line of JSON, after the programs' text before it.
  void Send(const std::string& event);
  const Capture& events_;
  const Capture& childText_;
  size_t childTextSent_ = 0;  ///< bytes of `childText` sent
  size_t childTextRead_ = 0;  ///< bytes of `childText` handed back by ProgramEnded
};

/// Tells a worker's `events` to `view`, and what its programs wrote (all its
/// `childText`) that no event carried; false at a line that is no event,
/// after those before it.
bool ReplayWorkerEvents(std::string_view events, std::string_view childText, RunView& view);
