#pragma once

#include "velm/run.h"

struct ArchiveContext;

/// Strips or flags read-only, hidden and system files of the archive's work
/// subdirectory; a symbolic link anywhere in it fails the archive.
void CheckAttributes(Run& run, ArchiveContext& archive);
