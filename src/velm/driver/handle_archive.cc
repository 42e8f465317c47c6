#include "velm/driver/handle_archive.h"

#include <string>

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/dir_lock.h"
#include "platform/volume_label.h"
#include "ui/run_view.h"
#include "velm/driver/admission.h"
#include "velm/driver/archive_context.h"
#include "velm/driver/archive_report.h"
#include "velm/driver/pipeline.h"
#include "velm/programs/catalogue.h"
#include "velm/programs/hooks.h"

namespace {

// Labels are per drive on DOS; the host has no drive letters.
constexpr int kLabelDrive = 0;

// The pre-conversion hook; false when it asks for the archive to be skipped.
// One that did not finish (TIMEOUT=, a signal) may have done half of its
// work: the archive fails and is left as it is.
bool RunPreHook(Run& run, ArchiveContext& archive) {
  // Inside an archive it runs in the work subdirectory holding the archive.
  const HookResult end = RunHook(run, run.settings.preHook, archive.path,
                                 archive.level.depth == 0 ? "" : archive.directory);
  if (end.unfinished != ArchiveResult::ok) {
    archive.outcome.result = end.unfinished;
    ReportError(
        run.report,
        FileNamePart(end.path) + " did not finish for " + archive.path + ", which is left as it is",
        true);
    return true;
  }
  if (end.code == 101) {
    run.view->Line(ShownArchiveName(run, archive) + " skipped");
    LogTextBlank(run.report, "   " + archive.path + " skipped due to external program directive",
                 false);
    Skip(run, archive, SkipReason::hook);
    return false;
  }
  if (end.code != 0) {
    ReportError(run.report,
                FileNamePart(end.path) + " returned an error code of " + DecimalText(end.exitCode),
                true);
  }
  return true;
}

// Another run converting in the same directory would pack into the same
// temporary name; its archives are left to it. A directory that cannot be
// locked at all (flock unsupported, as on some NFS mounts) is not converted
// in: another run, on this host or another, could not be kept out.
bool LockArchiveDirectory(Run& run, const ArchiveContext& archive, DirectoryLock* lock) {
  if (archive.level.depth != 0 || archive.level.testOnly) return true;
  // A worker's lock is its main process's, held for every worker in its directory.
  DirectoryLockState state = run.worker.directoryLock;
  std::string failure = run.worker.directoryLockFailure;
  if (state == DirectoryLockState::notTaken) {
    switch (lock->Acquire(archive.directory)) {
      case DirectoryLock::Result::kAcquired:
        return true;
      case DirectoryLock::Result::kBusy:
        state = DirectoryLockState::busy;
        break;
      case DirectoryLock::Result::kFailed:
        state = DirectoryLockState::failed;
        failure = lock->FailureText();
        break;
    }
  }
  if (state == DirectoryLockState::held) return true;
  if (state == DirectoryLockState::failed) {
    ++run.stats.unlocked;
    ReportError(run.report,
                archive.path + " skipped: unable to lock the directory " + archive.directory +
                    " (" + failure + "), so other runs could not be kept out of it",
                true);
    Skip(run, archive, SkipReason::lockFailed);
    return false;
  }
  ReportError(run.report,
              archive.path + " skipped: another run is converting archives in " + archive.directory,
              true);
  Skip(run, archive, SkipReason::busy);
  return false;
}

// The checks that may pass the archive over, the PRE= hook, the directory
// lock, then the conversion; false when the archive was passed over (and
// recorded), so that nothing more is said of it.
bool TakeUp(Run& run, ArchiveContext& archive, const ArchiveType& unpacker) {
  if (NestedTooDeep(run, archive) || NewNameTooLong(run, archive) || TargetTaken(run, archive) ||
      TooManyNested(run, archive) || !RunPreHook(run, archive)) {
    return false;
  }
  DirectoryLock lock;
  if (!LockArchiveDirectory(run, archive, &lock)) return false;
  ShowHeading(run, archive.directory, archive.level.depth);
  if (archive.level.depth == 0) ++run.stats.takenUp;
  if (archive.outcome.result == ArchiveResult::ok) {
    ConvertArchive(run, archive, LookedUp(run, unpacker.line).path, unpacker.commandTemplate,
                   HandleArchive);
  } else {
    // The PRE= program failed it: its line says so all the same.
    ShowProgressLine(run, archive);
  }
  return true;
}

// An unpacker that changed the volume label: the label is put back.
void KeepLabel(Run& run, const ArchiveContext& archive, const std::string& labelBefore) {
  if (run.labels->Read(kLabelDrive) == labelBefore) return;
  ReportError(run.report, "Extraction of " + archive.path + " changed the volume label", false);
  run.labels->Write(labelBefore, kLabelDrive);
}

// Inside an archive a failure is its parent's to report; its own line says
// what it was.
void Conclude(Run& run, const ArchiveContext& archive) {
  const ArchiveResult result = archive.outcome.result;
  if (result == ArchiveResult::ok) {
    ReportSuccess(run, archive);
  } else if (archive.level.depth == 0) {
    ReportFailure(run, archive);
  } else {
    EndScreenLineWith(run, result, archive.level.testOnly, LineEnd::problem);
  }
}

}  // namespace

ArchiveOutcome HandleArchive(Run& run, const WalkLevel& level, const FoundArchive& found) {
  ArchiveContext archive = MakeArchiveContext(run, level, found);
  const bool topLevel = level.depth == 0;
  std::string labelBefore;
  if (topLevel) {
    archive.level.nestedAtStart = run.stats.nested;
    run.state.leftInside.clear();
    run.state.programLines.clear();
    if (run.labels) labelBefore = run.labels->Read(kLabelDrive);
  }
  archive.nestedBefore = run.stats.nested;

  const ArchiveType* unpacker = PrepareArchive(run, archive);
  if (!unpacker) return archive.outcome;
  if (!UnpackerUsable(run, *unpacker)) {
    // Inside an archive it stays as it is, like an archive of a type without
    // UNARC=, and its parent converts.
    if (!topLevel) return archive.outcome;
    archive.outcome.result = UnusableUnpackerResult(run, *unpacker);
  }
  if (archive.outcome.result == ArchiveResult::ok && !TakeUp(run, archive, *unpacker)) {
    return archive.outcome;
  }
  if (topLevel && run.labels) KeepLabel(run, archive, labelBefore);
  Conclude(run, archive);
  if (!topLevel && level.parentChanges && archive.outcome.result == ArchiveResult::ok &&
      !archive.level.testOnly) {
    level.parentChanges->nestedConverted.emplace_back(archive.path, archive.newPath);
  }
  return archive.outcome;
}
