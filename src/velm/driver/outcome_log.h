#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exit_code.h"
#include "velm/run.h"

struct WalkLevel;

/// What became of one archive that velm took up.
struct OutcomeRecord {
  std::string path;    ///< the archive as found
  std::string type;    ///< its archive type (the SFX type for an executable)
  std::string target;  ///< the target extension
  Outcome outcome = Outcome::converted;
  int64_t oldSize = 0;
  int64_t newSize = 0;
  SkipReason reason = SkipReason::none;  ///< why a skipped archive was passed over
  int64_t nested = 0;                    ///< archives taken up inside it (/N)
  std::string member;                    ///< notFaithful: the first member that differs
  std::string difference;                ///< notFaithful: how it differs
  std::string now;  ///< where a failed original now is (failed name, BAD directory)
  std::vector<std::string> leftInside;  ///< nested archives kept in the new one as they were
  std::vector<std::string> errors;      ///< the first lines its programs wrote, escaped
};

/// The fatal message of a run whose VELMLOG or VELMJSON cannot be opened.
inline constexpr const char* kRecordsUnusable =
    "No archive was touched: the run cannot be recorded.";

/// Opens the file named by VELMJSON for appending; nothing when it is unset.
/// A file that cannot be opened ends the run before anything is touched.
void OpenOutcomeLog(Run& run);
/// Appends one JSON line for a top-level archive and lists it among the
/// problems unless it passed.
void RecordOutcome(Run& run, const OutcomeRecord& outcome);
/// Counts a skipped archive and records why (the record at the top level only).
void RecordSkipped(Run& run, int depth, OutcomeRecord record);
/// The record of an archive of `level` passed over before it was opened.
OutcomeRecord PassedOverRecord(const WalkLevel& level, const std::string& path, int64_t size,
                               Outcome outcome, SkipReason reason = SkipReason::none);
/// Records an archive of the top level passed over before it was opened,
/// without counting it as skipped; nothing inside an archive.
void RecordPassedOver(Run& run, const WalkLevel& level, const std::string& path, int64_t size,
                      Outcome outcome, SkipReason reason = SkipReason::none);
/// Appends the summary line with the counters and the exit code, and closes the file.
void RecordSummary(Run& run, ExitCode exitCode);
