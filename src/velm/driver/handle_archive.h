#pragma once

#include <string>

#include "platform/dir_search.h"
#include "velm/run.h"

/// Decides and reports what happens to one archive.
void HandleArchive(Run& run, const DirEntry& entry, const std::string& dir);
/// Decides what HandleArchive would do with one archive and reports it, as
/// far as that is known without opening it; runs nothing, changes nothing.
void PlanArchive(Run& run, const DirEntry& entry, const std::string& dir);
/// Resolves targetExtension to packExtension, packProgram and packTemplate.
ProgramStatus ResolveTargetType(Run& run);
