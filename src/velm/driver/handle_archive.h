#pragma once

#include <string>

#include "platform/dir_search.h"
#include "velm/driver/archive_context.h"
#include "velm/run.h"

/// Decides and reports what happens to one archive: builds its context and
/// converts it.
ArchiveOutcome HandleArchive(Run& run, const WalkLevel& level, const FoundArchive& found);
/// Decides what HandleArchive would do with one archive and reports it, as
/// far as that is known without opening it; runs nothing, changes nothing.
ArchiveOutcome PlanArchive(Run& run, const WalkLevel& level, const FoundArchive& found);

/// Looks up, once per run, the programs an archive of `type` needs: its
/// unpacker, its packer under /O, the hooks; reports those not found.
void LookUpPrograms(Run& run, const std::string& type);
/// Names the directory of an archive at `depth` before its first archive, so
/// that a walk of subdirectories says where each archive is.
void ShowHeading(Run& run, const std::string& archiveDir, int depth);

/// What an unusable target type does to the run.
enum class IfUnusable : uint8_t {
  endRun,    ///< the run's own target: exit code 4
  passOver,  ///< one archive's own type (/O): that archive is passed over
};
/// Resolves the ARC= line of `extension` into `target`, looking its program
/// up once per run.
ProgramStatus ResolveTargetType(Run& run, const std::string& extension, IfUnusable ifUnusable,
                                PackTarget* target);
