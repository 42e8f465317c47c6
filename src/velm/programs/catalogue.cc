#include "velm/programs/catalogue.h"

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/run_error.h"
#include "velm/programs/hooks.h"
#include "velm/programs/lookup.h"

ArchiveType* FindArchiveType(std::vector<ArchiveType>& list, std::string_view extension) {
  // Table extensions are stored upper case; a file's own extension may be in
  // either case on the host.
  const std::string wanted = UpperCase(extension);
  for (ArchiveType& type : list) {
    if (type.extension == wanted) return &type;
  }
  return nullptr;
}

bool UnpackerUsable(Run& run, ArchiveType& unpacker) {
  if (unpacker.status == ProgramStatus::notLookedUp) {
    const std::string configured = unpacker.program;
    unpacker.status = FindProgram(run, unpacker.program, "VELM", true, unpacker.program);
    if (unpacker.status == ProgramStatus::notFound) {
      ReportError(run.report, configured + " not found", true);
    }
  }
  return unpacker.status == ProgramStatus::found;
}

ProgramStatus LookUpPacker(Run& run, ArchiveType& packer) {
  if (packer.status == ProgramStatus::notLookedUp) {
    const std::string configured = packer.program;
    packer.status = FindProgram(run, packer.program, "ARCHIVES", true, packer.program);
    if (packer.status == ProgramStatus::notFound) {
      ReportError(run.report, "Could not find arcing program: " + configured, true);
    }
  }
  return packer.status;
}

void LookUpPrograms(Run& run, const std::string& type) {
  if (ArchiveType* unpacker = FindArchiveType(run.settings.unpackers, type)) {
    UnpackerUsable(run, *unpacker);
  }
  if (run.settings.originalType) {
    if (ArchiveType* packer = FindArchiveType(run.settings.packers, type)) {
      LookUpPacker(run, *packer);
    }
  }
  for (HookProgram* hook : {&run.settings.preHook, &run.settings.midHook, &run.settings.postHook}) {
    LookUpHook(run, *hook);
  }
}

ProgramStatus ResolveTargetType(Run& run, const std::string& extension, IfUnusable ifUnusable,
                                PackTarget* target) {
  const bool endRun = ifUnusable == IfUnusable::endRun;
  ArchiveType* entry = FindArchiveType(run.settings.packers, extension);
  if (!entry) {
    ReportError(run.report, "Not configured to convert to " + extension + " type archives.", true);
    if (endRun) throw ProgramExit{ExitCode::targetUnusable};
    return ProgramStatus::notFound;
  }
  target->extension = entry->extension;
  target->commandTemplate = Trim(entry->commandTemplate);
  const ProgramStatus status = LookUpPacker(run, *entry);
  target->program = entry->program;
  const bool unusable = status == ProgramStatus::notFound || status == ProgramStatus::crcFailed;
  if (unusable && endRun) throw ProgramExit{ExitCode::targetUnusable};
  return status;
}
