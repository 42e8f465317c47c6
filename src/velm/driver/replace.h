#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "velm/run.h"

struct ArchiveContext;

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
