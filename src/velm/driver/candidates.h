#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "velm/run.h"

/// The per-archive handler the walks hand candidates to (HandleArchive).
using ArchiveHandler = std::function<void(Run&, const DirEntry&, const std::string& dir)>;

/// The executable step of the file walk: archives go to `handler`,
/// recognised executables too, unknown ones to the bad-file handling.
void HandleCandidates(Run& run, const std::vector<DirEntry>& candidates, const std::string& dir,
                      const ArchiveHandler& handler);
