/*
 * Finds the configured unpacker and packer of an archive type and looks each program up at most
 * once per run, storing the result in run.programs under the type's configuration line. LookUpOnce
 * tells its callers whether this call did the lookup. That lets UnpackerUsable and LookUpPacker
 * report a missing program only once, while LookUpUnpacker stays silent.
 */
#include "velm/programs/catalogue.h"

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/run_error.h"
#include "velm/programs/hooks.h"
#include "velm/programs/lookup.h"

namespace {

// The catalogue entry of `type`, looked up now when it was not before; `fresh`
// tells whether it was.
const FoundProgram& LookUpOnce(Run& run, const ArchiveType& type, const std::string& envVar,
                               bool* fresh) {
  // operator[] adds an entry on first use; two types from the same configuration line share one
  // entry.
  FoundProgram& found = run.programs[type.line];
  *fresh = found.status == ProgramStatus::notLookedUp;
  // Only an entry still marked notLookedUp is searched, so every later call, through any of the
  // functions below, returns the stored status.
  if (*fresh) found.status = FindProgram(run, type.program, envVar, true, found.path);
  return found;
}

}  // namespace

const ArchiveType* FindArchiveType(const std::vector<ArchiveType>& list,
                                   std::string_view extension) {
  // Table extensions are stored upper case; a file's own extension may be in
  // either case on the host.
  const std::string wanted = UpperCase(extension);
  for (const ArchiveType& type : list) {
    if (type.extension == wanted) return &type;
  }
  return nullptr;
}

const FoundProgram& LookUpUnpacker(Run& run, const ArchiveType& unpacker) {
  bool fresh = false;
  return LookUpOnce(run, unpacker, "VELM", &fresh);
}

bool UnpackerUsable(Run& run, const ArchiveType& unpacker) {
  bool fresh = false;
  const FoundProgram& found = LookUpOnce(run, unpacker, "VELM", &fresh);
  // Reported only on the call that found it missing; a crcFailed unpacker also returns false but
  // is not reported here.
  if (fresh && found.status == ProgramStatus::notFound) {
    ReportError(run.report, unpacker.program + " not found", true);
  }
  return found.status == ProgramStatus::found;
}

const FoundProgram& LookUpPacker(Run& run, const ArchiveType& packer) {
  bool fresh = false;
  const FoundProgram& found = LookUpOnce(run, packer, "ARCHIVES", &fresh);
  if (fresh && found.status == ProgramStatus::notFound) {
    ReportError(run.report, "Could not find arcing program: " + packer.program, true);
  }
  return found;
}

void LookUpPrograms(Run& run, const std::string& type) {
  if (const ArchiveType* unpacker = FindArchiveType(run.settings.unpackers, type)) {
    UnpackerUsable(run, *unpacker);
  }
  // The archive's own packer is needed only when originalType is set.
  if (run.settings.originalType) {
    if (const ArchiveType* packer = FindArchiveType(run.settings.packers, type)) {
      LookUpPacker(run, *packer);
    }
  }
  for (const HookProgram* hook :
       {&run.settings.preHook, &run.settings.midHook, &run.settings.postHook}) {
    LookUpHook(run, *hook);
  }
}

ProgramStatus ResolveTargetType(Run& run, const std::string& extension, IfUnusable ifUnusable,
                                PackTarget* target) {
  const bool endRun = ifUnusable == IfUnusable::endRun;
  const ArchiveType* entry = FindArchiveType(run.settings.packers, extension);
  // A missing ARC= line is not stored anywhere, so it is reported again on every call.
  if (!entry) {
    ReportError(run.report, "Not configured to convert to " + extension + " type archives.", true);
    if (endRun) throw ProgramExit{ExitCode::targetUnusable};
    return ProgramStatus::notFound;
  }
  target->extension = entry->extension;
  target->commandTemplate = Trim(entry->commandTemplate);
  const FoundProgram& found = LookUpPacker(run, *entry);
  target->program = found.path;
  // Any other status, found included, is returned as it is; with passOver the caller decides from
  // it.
  const bool unusable =
      found.status == ProgramStatus::notFound || found.status == ProgramStatus::crcFailed;
  if (unusable && endRun) throw ProgramExit{ExitCode::targetUnusable};
  return found.status;
}
