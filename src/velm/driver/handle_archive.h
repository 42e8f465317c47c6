#pragma once

#include <string>

#include "platform/dir_search.h"
#include "velm/run.h"

/// Decides and reports what happens to one archive.
void HandleArchive(Run& run, const DirEntry& entry, const std::string& dir);
/// Decides what HandleArchive would do with one archive and reports it, as
/// far as that is known without opening it; runs nothing, changes nothing.
void PlanArchive(Run& run, const DirEntry& entry, const std::string& dir);
/// Looks up, once per run, the programs an archive of `type` needs: its
/// unpacker, its packer under /O, the hooks; reports those not found.
void LookUpPrograms(Run& run, const std::string& type);
/// Names the directory of the archive before its first archive, so that a
/// walk of subdirectories says where each archive is.
void ShowHeading(Run& run, const std::string& archiveDir);
/// Resolves targetExtension to packExtension, packProgram and packTemplate.
ProgramStatus ResolveTargetType(Run& run);
