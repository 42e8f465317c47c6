#include "velm/driver/handle_archive.h"

#include <string>

#include "common/report/messages.h"
#include "common/text/escaped_line.h"
#include "common/text/text.h"
#include "platform/dir_lock.h"
#include "platform/screen.h"
#include "platform/volume_label.h"
#include "velm/driver/admission.h"
#include "velm/driver/archive_context.h"
#include "velm/driver/archive_report.h"
#include "velm/driver/pipeline.h"
#include "velm/driver/progress_line.h"
#include "velm/programs/catalogue.h"
#include "velm/programs/hooks.h"

namespace {

// Labels are per drive on DOS; the host has no drive letters.
constexpr int kLabelDrive = 0;

// The pre-conversion hook; false when it asks for the archive to be skipped.
// One that did not finish (TIMEOUT=, a signal) may have done half of its
// work: the archive fails and is left as it is.
bool RunPreHook(Run& run, ArchiveContext& archive) {
  HookProgram& hook = run.settings.preHook;
  ArchiveResult unfinished = ArchiveResult::ok;
  // Inside an archive it runs in the work subdirectory holding the archive.
  const uint8_t code = RunHook(run, hook, archive.path,
                               archive.level.depth == 0 ? "" : archive.directory, &unfinished);
  if (unfinished != ArchiveResult::ok) {
    archive.outcome.result = unfinished;
    ReportError(run.report,
                FileNamePart(hook.program) + " did not finish for " + archive.path +
                    ", which is left as it is",
                true);
    return true;
  }
  if (code == 101) {
    run.screen->WriteLine(EscapedLine(archive.name) + " skipped");
    LogTextBlank(run.report, "   " + archive.path + " skipped due to external program directive",
                 false);
    Skip(run, archive, SkipReason::hook);
    return false;
  }
  if (code != 0) {
    ReportError(run.report,
                FileNamePart(hook.program) + " returned an error code of " +
                    DecimalText(run.child.lastExitCode),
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
              archive.path + " skipped: another run is converting archives in " +
                  archive.directory,
              true);
  Skip(run, archive, SkipReason::busy);
  return false;
}

}  // namespace

ArchiveOutcome HandleArchive(Run& run, const WalkLevel& level, const FoundArchive& found) {
  ArchiveContext archive = MakeArchiveContext(run, level, found);
  const bool topLevel = level.depth == 0;
  std::string labelBefore;
  if (topLevel) {
    archive.level.nestedAtStart = run.stats.nested;
    if (run.labels) labelBefore = run.labels->Read(kLabelDrive);
  }
  archive.nestedBefore = run.stats.nested;
  ArchiveOutcome& outcome = archive.outcome;

  ArchiveType* unpacker = PrepareArchive(run, archive);
  if (!unpacker) return outcome;
  if (!UnpackerUsable(run, *unpacker)) {
    // Inside an archive it stays as it is, like an archive of a type without
    // UNARC=, and its parent converts.
    if (!topLevel) return outcome;
    outcome.result = UnusableUnpackerResult(*unpacker);
  }
  if (outcome.result == ArchiveResult::ok &&
      (NestedTooDeep(run, archive) || NewNameTooLong(run, archive) ||
       TargetTaken(run, archive))) {
    return outcome;
  }

  if (outcome.result == ArchiveResult::ok) {
    if (TooManyNested(run, archive) || !RunPreHook(run, archive)) return outcome;
    DirectoryLock lock;
    if (!LockArchiveDirectory(run, archive, &lock)) return outcome;
    ShowHeading(run, archive.directory, archive.level.depth);
    if (topLevel) ++run.stats.converted;
    if (outcome.result == ArchiveResult::ok) {
      ConvertArchive(run, archive, unpacker->program, unpacker->commandTemplate);
    } else {
      // The PRE= program failed it: its line says so all the same.
      ShowProgressLine(run, archive);
    }
  }

  if (topLevel && run.labels) {
    if (run.labels->Read(kLabelDrive) != labelBefore) {
      ReportError(run.report, "Extraction of " + archive.path + " changed the volume label",
                  false);
      run.labels->Write(labelBefore, kLabelDrive);
    }
  }
  if (topLevel && outcome.result != ArchiveResult::ok) {
    ReportFailure(run, archive);
    return outcome;
  }
  // Inside an archive a failure is its parent's to report; its own line says
  // what it was.
  if (outcome.result != ArchiveResult::ok) {
    EndScreenLineWith(run, outcome.result, archive.level.testOnly);
    return outcome;
  }
  ReportSuccess(run, archive);
  return outcome;
}

