#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velm/programs/lookup.h"
#include "velm/run.h"

// The configured programs of a run: each is looked up (and CRC-tested) at
// most once, into `Run::programs`, and a missing one is reported once,
// whoever asks first. The configuration itself is never written.

/// The first entry of `list` whose extension equals `extension` exactly.
const ArchiveType* FindArchiveType(const std::vector<ArchiveType>& list,
                                   std::string_view extension);

/// Looks an unpacker (UNARC=, UNIXUNARC=) up once, silently.
const FoundProgram& LookUpUnpacker(Run& run, const ArchiveType& unpacker);
/// Looks an unpacker up once, reporting one not found; true when it can be used.
bool UnpackerUsable(Run& run, const ArchiveType& unpacker);
/// Looks a packer (ARC=) up once, reporting one not found.
const FoundProgram& LookUpPacker(Run& run, const ArchiveType& packer);

/// Looks up the programs an archive of `type` needs: its unpacker, its packer
/// under /O, the hooks.
void LookUpPrograms(Run& run, const std::string& type);

/// What an unusable target type does to the run.
enum class IfUnusable : uint8_t {
  endRun,    ///< the run's own target: exit code 4
  passOver,  ///< one archive's own type (/O): that archive is passed over
};
/// Resolves the ARC= line of `extension` into `target`, looking its program
/// up once per run.
ProgramStatus ResolveTargetType(Run& run, const std::string& extension, IfUnusable ifUnusable,
                                PackTarget* target);
