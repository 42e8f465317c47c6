#include "velm/driver/admission.h"

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/files.h"
#include "platform/work_mark.h"
#include "velm/driver/archive_report.h"
#include "velm/driver/origin_mark.h"
#include "velm/driver/outcome_log.h"
#include "velm/driver/walk.h"
#include "velm/programs/catalogue.h"
#include "velm/work/archive_names.h"
#include "velm/work/work_directory.h"

namespace {

// A type with ARC= but no UNARC= line (or an SFX signature naming one) is
// passed over untouched; the message is given once per type.
void ReportUnconfigured(Run& run, const std::string& type) {
  std::vector<std::string>& reported = run.state.typesNotConfigured;
  if (std::find(reported.begin(), reported.end(), type) != reported.end()) return;
  reported.push_back(type);
  ReportError(run.report, "Not configured for " + type + " type archives.", true);
}

// The name of a file that converting the archive would overwrite or delete
// and must not, or "". Another archive of the new name is not overwritten when
// this run made it, nor under /P: that archive's contents would be lost. Inside
// an archive every file is a member, so the work subdirectory and the names a
// conversion clears away must be free too.
std::string TakenName(Run& run, const ArchiveContext& archive) {
  const WalkLevel& level = archive.level;
  const std::string& target = archive.newPath;
  if (level.depth > 0) {
    const std::string work = JoinPath(archive.directory, kWorkName);
    for (const std::string& name : {work, work + kWorkMarkSuffix, FailedName(archive.path),
                                    SpareName(target), archive.tempPath}) {
      if (FileExists(name)) return name;
    }
  }
  // A dry run makes no archive: the one it plans stands in for it.
  const bool planned = run.settings.dryRun && run.madeArchives.contains(target);
  if (level.testOnly || target == archive.path || (!planned && !FileExists(target))) return {};
  if (level.preventInEffect || level.depth > 0 || run.madeArchives.contains(target)) {
    return target;
  }
  // One that an earlier run made from another original of this name.
  const std::string origin = OriginOf(target);
  if (!origin.empty() && origin != archive.name) return target;
  return {};
}

}  // namespace

const ArchiveType* PrepareArchive(Run& run, ArchiveContext& archive) {
  if (archive.level.originalType) {
    PackTarget own;
    if (ResolveTargetType(run, ArchiveTypeOf(run, archive.path), IfUnusable::passOver, &own) !=
        ProgramStatus::found) {
      RecordPassedOver(run, archive.level, archive.path, archive.size, Outcome::skipped,
                       SkipReason::notConfigured);
      return nullptr;
    }
    SetTarget(run, archive, own);
  }
  if (!archive.sfxType.empty()) ++run.stats.sfx;
  const ArchiveType* unpacker = FindArchiveType(run.settings.unpackers, archive.type);
  if (!unpacker) {
    ReportUnconfigured(run, archive.type);
    Skip(run, archive, SkipReason::notConfigured);
    return nullptr;
  }
  return unpacker;
}

ArchiveResult UnusableUnpackerResult(const Run& run, const ArchiveType& unpacker) {
  return LookedUp(run, unpacker.line).status == ProgramStatus::crcFailed
             ? ArchiveResult::unpackerCrcFailed
             : ArchiveResult::unpackerMissing;
}

// A new name longer than the file system takes could never be made: the
// archive stays as it is, and the user learns why, instead of seeing it
// fail as corrupt on every run.
bool NewNameTooLong(Run& run, const ArchiveContext& archive) {
  if (archive.level.testOnly) return false;
  const std::string newName = FileNamePart(archive.newPath);
  if (newName.size() <= LongestName(archive.directory)) return false;
  ReportError(run.report,
              archive.path + " not converted: the new name " + newName + " is too long (" +
                  std::to_string(newName.size()) + " bytes)",
              true);
  Skip(run, archive, SkipReason::nameTooLong);
  return true;
}

bool NestedTooDeep(Run& run, const ArchiveContext& archive) {
  const int limit = run.settings.nestDepthLimit;
  if (limit == 0 || archive.level.depth <= limit) return false;
  ReportWarning(run.report,
                archive.path + " is nested deeper than NESTDEPTH=" + std::to_string(limit) +
                    " levels, left as it is",
                true);
  return true;
}

// The one that went over the count is named.
bool TooManyNested(Run& run, ArchiveContext& archive) {
  const uint64_t limit = run.settings.nestCountLimit;
  const WalkLevel& level = archive.level;
  if (limit == 0 || level.depth == 0 || run.stats.nested - level.nestedAtStart < limit) {
    return false;
  }
  archive.outcome.result = ArchiveResult::tooManyNested;
  ReportError(run.report,
              archive.path + " is one nested archive more than NESTCOUNT=" + std::to_string(limit) +
                  " allows",
              true);
  return true;
}

bool TargetTaken(Run& run, const ArchiveContext& archive) {
  const std::string taken = TakenName(run, archive);
  if (taken.empty()) return false;
  LogTextBlank(run.report, "   " + taken + " already exists, " + archive.name + " not converted.",
               true);
  Skip(run, archive, SkipReason::targetExists);
  return true;
}
