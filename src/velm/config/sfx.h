#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "velm/run.h"

/// The per-archive handler the walks hand candidates to (HandleArchive).
using ArchiveHandler = std::function<void(Run&, const DirEntry&, const std::string& dir)>;

void ParseSfxLine(Run& run, const std::string& value);
void ParseNonSfxLine(Run& run, const std::string& value);
void ParseNestedSfxLine(Run& run, const std::string& value);

/// Compares the executable with the signatures; sets sfxFound and sfxType.
bool IdentifySfx(Run& run, const std::string& path);

/// The executable step of the file walk: archives go to `handler`,
/// recognised executables too, unknown ones to the bad-file handling.
void HandleCandidates(Run& run, const std::vector<DirEntry>& candidates, const std::string& dir,
                      const ArchiveHandler& handler);
