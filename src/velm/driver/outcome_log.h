#pragma once

#include <cstdint>
#include <string>

#include "platform/exit_code.h"
#include "velm/run.h"

struct WalkLevel;

/// What became of one archive that velm took up.
struct Outcome {
  std::string path;     ///< the archive as found
  std::string type;     ///< its archive type (the SFX type for an executable)
  std::string target;   ///< the target extension
  std::string outcome;  ///< "converted", "passed", "skipped" or an ArchiveResult name
  int64_t oldSize = 0;
  int64_t newSize = 0;
  std::string reason;  ///< why a "skipped" archive was passed over
  int64_t nested = 0;  ///< archives taken up inside it (/N)
  std::string now;     ///< where a failed original now is (failed name, BAD directory)
};

/// The name of an ArchiveResult as written in the records ("corrupt", "virusFound", ...).
std::string ArchiveResultName(ArchiveResult result);

/// Opens the file named by VELMJSON for appending; nothing when it is unset.
/// A file that cannot be opened is reported and the run goes on without it.
void OpenOutcomeLog(Run& run);
/// Appends one JSON line for a top-level archive and lists it among the
/// problems unless it passed.
void RecordOutcome(Run& run, const Outcome& outcome);
/// Records an archive of the top level passed over before it was opened:
/// `outcome` "skipped" (with its `reason`) or "ageSkipped". Nothing inside an
/// archive.
void RecordPassedOver(Run& run, const WalkLevel& level, const std::string& path, int64_t size,
                      const std::string& outcome, const std::string& reason = "");
/// Appends the summary line with the counters and the exit code, and closes the file.
void RecordSummary(Run& run, ExitCode exitCode);
