#pragma once

#include <string>

#include "velm/driver/archive_context.h"
#include "velm/run.h"

// What an archive's progress line shows and how a failed original's place is
// named on it, in the log and in the list after the summary.

/// `path` as shown to the user: from the start directory when below it.
std::string PathFromStart(const Run& run, const std::string& path);
/// Where a failed original went: "kept as a.z!p" beside itself, else
/// "moved to BAD/a.zip".
std::string SetAsideText(const Run& run, const std::string& path, const std::string& now);
/// The archive's line up to the outcome column: its name (its path from the
/// start directory when lines carry their place), "==>" and the new name (or
/// "<TESTING>").
void ShowProgressLine(Run& run, const ArchiveContext& archive);
