#pragma once

#include "velm/run.h"

struct ArchiveContext;

/// Strips or flags read-only, hidden and system files of the current directory.
void CheckAttributes(Run& run, ArchiveContext& archive);
