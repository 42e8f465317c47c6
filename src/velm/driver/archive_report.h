#pragma once

#include <cstdint>
#include <string>

#include "ui/run_view.h"
#include "velm/driver/archive_context.h"
#include "velm/driver/outcome_log.h"
#include "velm/run.h"

// How one archive is told: its progress line from start to end, the log, the
// counters, its VELMJSON record and the list after the summary.

/// `path` as shown to the user: from the start directory when below it.
std::string PathFromStart(const Run& run, const std::string& path);
/// Where a failed original went: "kept as a.z!p" beside itself, else
/// "moved to BAD/a.zip"; in a plan where it would go ("would be kept as").
std::string SetAsideText(const Run& run, const std::string& path, const std::string& now);
/// The archive's name as its lines show it: its path from the start
/// directory where lines carry their place (-q, workers on a transcript).
std::string ShownArchiveName(const Run& run, const ArchiveContext& archive);
/// The archive's line up to the outcome column: its name (its path from the
/// start directory when lines carry their place), "==>" and the new name (or
/// "<TESTING>").
void ShowProgressLine(Run& run, const ArchiveContext& archive);

/// Disk space of a file of `size` bytes in kilobytes.
int64_t DiskKilobytes(const Run& run, int64_t size);
/// Ends the progress line with the screen words of `result`, as `end` says;
/// a virus blinks.
void EndScreenLineWith(Run& run, ArchiveResult result, bool testOnly, LineEnd end);
/// The VELMJSON record of the archive with `outcome`.
OutcomeRecord RecordOf(const Run& run, const ArchiveContext& archive, Outcome outcome,
                       int64_t newSize = 0);
/// Counts and records the archive as passed over for `reason`.
void Skip(Run& run, const ArchiveContext& archive, SkipReason reason);
/// Names the directory of an archive at `depth` before its first archive, so
/// that a walk of subdirectories says where each archive is.
void ShowHeading(Run& run, const std::string& archiveDir, int depth);
/// A top-level archive that failed: its message, where its original now is,
/// its line, its counters and its record.
void ReportFailure(Run& run, const ArchiveContext& archive);
/// An archive converted (or tested): its line; at the top level the sizes,
/// the log, FILES.FIX (/F), its record and the POST= hook.
void ReportSuccess(Run& run, const ArchiveContext& archive);
