#pragma once

#include <cstdint>
#include <string>

#include "velm/run.h"

/// What became of one archive that velm took up.
struct Outcome {
  std::string path;     ///< the archive as found
  std::string type;     ///< its archive type (the SFX type for an executable)
  std::string target;   ///< the target extension
  std::string outcome;  ///< "converted", "passed", "skipped" or an ArchiveResult name
  int64_t oldSize = 0;
  int64_t newSize = 0;
};

/// The name of an ArchiveResult as written in the records ("corrupt", "virusFound", ...).
std::string ArchiveResultName(ArchiveResult result);

/// Opens the file named by VELMJSON for appending; nothing when it is unset.
/// A file that cannot be opened is reported and the run goes on without it.
void OpenOutcomeLog(Run& run);
/// Appends one JSON line for an archive.
void RecordOutcome(Run& run, const Outcome& outcome);
/// Appends the summary line with the counters and the exit code, and closes the file.
void RecordSummary(Run& run, int exitCode);
