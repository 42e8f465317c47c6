#pragma once

#include "velm/driver/archive_context.h"
#include "velm/run.h"

/// Decides what HandleArchive would do with one archive and reports it, as
/// far as that is known without opening it (--dry-run); runs nothing,
/// changes nothing.
ArchiveOutcome PlanArchive(Run& run, const WalkLevel& level, const FoundArchive& found);
