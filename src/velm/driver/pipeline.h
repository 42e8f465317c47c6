#pragma once

#include <cstdint>
#include <string>

#include "velm/driver/archive_context.h"
#include "velm/run.h"

/// Name of the work subdirectory in which an archive is unpacked.
inline constexpr const char* kWorkName = "Z.I_P";
/// The top-level work subdirectory of worker `slot`: "Z.I_P", "Z1.I_P", ...
/// (names of eight and three characters, as archivers made for DOS take them).
std::string WorkName(int slot);
/// Whether `name` is one of them.
bool IsWorkName(const std::string& name);

/// Unpacks, checks, converts nested archives (each with a context of its
/// own), scans, packs and replaces; the result is in `archive.outcome`.
void ConvertArchive(Run& run, ArchiveContext& archive, const std::string& unpackProgram,
                    const std::string& unpackTemplate);

/// Progress text at the cursor: high intensity at the top level.
void ShowProgress(Run& run, int depth, const std::string& text);
/// The archive's line up to the outcome column: its name, "==>" and the new
/// name (or "<TESTING>").
void ShowProgressLine(Run& run, const ArchiveContext& archive);
/// Deletes everything below the current directory; symbolic links are
/// deleted, never followed.
void ClearTree();
/// Removes the subdirectories of the current directory unless /B is on;
/// any found makes the archive's result `subdirectories`.
void RemoveSubdirectories(Run& run, ArchiveContext& archive);
/// Removes the subdirectories whatever /B says, leaving the result alone.
void DropSubdirectories(Run& run);
/// Deletes the files of the current directory; with /DL raises `stamp` to
/// the latest file's.
void EmptyWorkDirectory(Run& run, uint32_t& stamp);
/// Changes the current directory; a failure is a run-time error.
void ChangeDirectoryOrFail(const std::string& path);
/// Makes `name` in the current directory, marks it as velm's, records it in
/// the run and enters it; its absolute path, or empty when it cannot be made.
std::string MakeWorkDirectory(Run& run, const std::string& name);
/// Removes the (empty) work subdirectory made last; the current directory
/// must be outside it.
void RemoveWorkDirectory(Run& run, const std::string& workPath);
