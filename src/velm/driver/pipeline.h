#pragma once

#include <string>

#include "velm/driver/archive_context.h"
#include "velm/run.h"

/// Unpacks, checks, converts nested archives (each with a context of its
/// own, by `handleNested`), scans, packs and replaces, one step after another
/// until one fails the archive; the result is in `archive.outcome`.
void ConvertArchive(Run& run, ArchiveContext& archive, const std::string& unpackProgram,
                    const std::string& unpackTemplate, const ArchiveHandler& handleNested);
