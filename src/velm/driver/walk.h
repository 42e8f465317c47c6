#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velm/driver/archive_context.h"
#include "velm/run.h"

/// Next file specification from the arguments or an "@" list file.
bool NextSpec(Run& run, std::string* spec);
/// Whether the specification's type may be walked (with its error message).
bool CheckSpecType(Run& run, const std::string& spec);
bool AgeAccepted(const Run& run, const WalkLevel& level, uint32_t stamp);
/// The walks hand each candidate to `handler` and return the first failure
/// among them; inside an archive that failure ends the walk.
ArchiveOutcome WalkSpec(Run& run, const WalkLevel& level, const std::string& spec,
                        const ArchiveHandler& handler);
ArchiveOutcome WalkOneType(Run& run, const WalkLevel& level, const std::string& spec,
                           const ArchiveHandler& handler);
ArchiveOutcome WalkAllTypes(Run& run, const WalkLevel& level, const std::string& spec,
                            const ArchiveHandler& handler);
void WalkTree(Run& run, const WalkLevel& level, const std::string& spec,
              const ArchiveHandler& handler);
/// The executable step of the file walk: archives go to `handler`,
/// recognised executables too, unknown ones to the bad-file handling.
ArchiveOutcome HandleCandidates(Run& run, const WalkLevel& level,
                                const std::vector<DirEntry>& candidates, const std::string& dir,
                                const ArchiveHandler& handler);
/// Attribute byte of the first entry matching `path` (every kind), or 0.
uint8_t FileAttributes(const std::string& path);
