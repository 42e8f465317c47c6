#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "velm/run.h"

struct ArchiveContext;

/// The extension with its second character replaced by `mark` (Z!P, L!, Z!, !!).
std::string MarkedExtension(const std::string& path, char mark);
std::string FailedName(const std::string& archivePath);
std::string SpareName(const std::string& newPath);
/// "$VELMTMP" with the extension of `newPath`, in its directory; worker
/// `slot` above 0 has "$VELMT" and two digits, so that workers never share
/// one (archivers made for DOS cut a name to eight characters).
std::string TempArchiveName(const std::string& newPath, int slot);
/// True for a file name of the temporary form, in any letter case: a file
/// velm itself left, never an archive of the user's.
bool IsTemporaryName(const std::string& name);
/// The archive path with its extension replaced by `extension` (in the
/// path's letter case); the path itself when it has that extension already.
std::string NewArchiveName(const std::string& archivePath, const std::string& extension);

/// Whether `path` is the BAD or the VIRUS directory: the archives set aside
/// there are never taken up again.
bool IsSetAsideDirectory(const Run& run, const std::string& path);

/// Puts the new archive in place of a good one, sets a bad one aside.
/// `unpacked`, when given, is the identity the original had when it was
/// unpacked: an original that has changed since is left as it is, and
/// nothing is installed over it.
void ReplaceArchive(Run& run, ArchiveContext& archive, uint32_t stamp,
                    const FileIdentity* unpacked);
/// Deletes what earlier runs left under the marked names of a conversion that
/// has just succeeded: the failed name of the archive, the spare name of the
/// new one. Never before: a failed copy is kept until its name is converted.
void DeleteLeftovers(const std::string& archivePath, const std::string& newPath);
