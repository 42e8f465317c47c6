#pragma once

#include <cstdint>
#include <string>

#include "velm/driver/archive_context.h"
#include "velm/run.h"

/// Name of the work subdirectory in which an archive is unpacked.
inline constexpr const char* kWorkName = "Z.I_P";
/// The top-level work subdirectory of worker `slot`: "Z.I_P", "Z1.I_P", ...
/// (names of eight and three characters, as archivers made for DOS take them).
/// A run of shard K (--shard) has names of its own, "Z" and (K + 1) * 100 +
/// slot, so that the shards started in one directory never meet.
std::string WorkName(const Settings& settings, int slot);
/// Whether `name` is one of them.
bool IsWorkName(const std::string& name);

/// Unpacks, checks, converts nested archives (each with a context of its
/// own), scans, packs and replaces; the result is in `archive.outcome`.
void ConvertArchive(Run& run, ArchiveContext& archive, const std::string& unpackProgram,
                    const std::string& unpackTemplate);

/// Progress text at the cursor: high intensity at the top level.
void ShowProgress(Run& run, int depth, const std::string& text);
/// `path` as shown to the user: from the start directory when below it.
std::string PathFromStart(const Run& run, const std::string& path);
/// Where a failed original went: "kept as a.z!p" beside itself, else
/// "moved to BAD/a.zip".
std::string SetAsideText(const Run& run, const std::string& path, const std::string& now);
/// The archive's line up to the outcome column: its name (its path from the
/// start directory when lines carry their place), "==>" and the new name (or
/// "<TESTING>").
void ShowProgressLine(Run& run, const ArchiveContext& archive);
/// Deletes everything below `dir` (ClearTree); a failure is a run-time error.
void ClearTreeOrFail(const std::string& dir);
/// Removes the subdirectories of the archive's work subdirectory unless /B is
/// on; any found makes the archive's result `subdirectories`.
void RemoveSubdirectories(Run& run, ArchiveContext& archive);
/// Removes the subdirectories of `dir` whatever /B says.
void DropSubdirectories(const std::string& dir);
/// Deletes the files of `dir`; with /DL raises `stamp` to the latest file's.
void EmptyWorkDirectory(Run& run, const std::string& dir, uint32_t& stamp);
/// Makes the directory `path`, marks it as velm's and records it in the run;
/// its absolute path, or empty when it cannot be made.
std::string MakeWorkDirectory(Run& run, const std::string& path);
/// Removes the (empty) work subdirectory made last.
void RemoveWorkDirectory(Run& run, const std::string& workPath);
