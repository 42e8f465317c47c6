#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velm/run.h"

/// What a worker process brings back to the main process besides the text it
/// would have written (screen, log, VELMJSON, FILES.FIX).
struct WorkerReport {
  ExitCode exitCode = ExitCode::ok;  ///< ok, or the code that ends the run
  RunStats stats;               ///< counted by the worker alone
  std::vector<Problem> problems;
  std::string madeArchive;      ///< the new archive it put in place; empty none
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
