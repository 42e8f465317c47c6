#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "velm/run.h"

struct ArchiveContext;

/// Whether `path` is the BAD or the VIRUS directory: the archives set aside
/// there are never taken up again.
bool IsSetAsideDirectory(const Run& run, const std::string& path);

/// Whether converting `archive` drops its original: /K and a read-only mark
/// keep it, unless it is repacked as its own type or lies inside an archive.
bool DropsOriginal(const ArchiveContext& archive);
/// Where a failed original would be set aside: its failed name, or at the
/// top level the BAD or VIRUS directory; empty when it would stay under its
/// own name, its failed name being taken. For a plan.
std::string PlannedSetAside(const Run& run, const ArchiveContext& archive);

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
