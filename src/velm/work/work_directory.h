#pragma once

#include <cstdint>
#include <string>

#include "velm/run.h"

// The work subdirectories in which archives are unpacked: their names, where
// the top-level one stands, making, emptying and removing them. Shared by the
// conversion, its checks and the clean-up at exit.

/// Name of the work subdirectory in which an archive is unpacked.
inline constexpr const char* kWorkName = "Z.I_P";
/// The top-level work subdirectory of worker `slot`: "Z.I_P", "Z1.I_P", ...
/// (names of eight and three characters, as archivers made for DOS take them).
/// A run of shard K (--shard) has names of its own, "Z" and (K + 1) * 100 +
/// slot, so that the shards started in one directory never meet.
std::string WorkName(const Settings& settings, int slot);
/// Whether `name` is one of them.
bool IsWorkName(const std::string& name);
/// Whether `name` is one that a run of these settings gives its workers: of
/// the same shard, or of no shard. Runs of other shards may share the start
/// directory, and their work is theirs to clear.
bool IsWorkNameOfThisKind(const Settings& settings, const std::string& name);

/// WORKDRIVE= as an absolute path (relative to `startDirectory`); empty when
/// it is not set.
std::string WorkDrive(const Settings& settings, const std::string& startDirectory);
/// Where the top-level work subdirectory stands: WORKDRIVE=, else the start
/// directory.
std::string TopWorkParent(const Run& run);
/// Whether `path` is a work subdirectory that this process may remove: one it
/// made, or one whose mark names a run that is gone.
bool IsWorkDirectory(const Run& run, const std::string& path);

/// Makes the directory `path`, marks it as velm's and records it in the run;
/// its absolute path, or empty when it cannot be made.
std::string MakeWorkDirectory(Run& run, const std::string& path);
/// Removes the (empty) work subdirectory made last.
void RemoveWorkDirectory(Run& run, const std::string& workPath);
/// Deletes everything below `dir` (ClearTree); a failure is a run-time error.
void ClearTreeOrFail(const std::string& dir);
/// Removes every subdirectory of `dir`, dot names too; true when there was any.
bool RemoveAllSubdirectories(const std::string& dir);
/// Deletes the files of `dir`; with /DL raises `stamp` to the latest file's at
/// any depth (/B keeps subdirectories). True when /DL found no file at all.
bool EmptyWorkDirectory(const Run& run, const std::string& dir, uint32_t& stamp);
