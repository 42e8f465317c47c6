#pragma once

#include "velm/driver/archive_context.h"
#include "velm/run.h"

/// Decides and reports what happens to one archive: builds its context and
/// converts it.
ArchiveOutcome HandleArchive(Run& run, const WalkLevel& level, const FoundArchive& found);
