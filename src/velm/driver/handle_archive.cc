#include "velm/driver/handle_archive.h"

#include <algorithm>
#include <cstdio>

#include "common/report/messages.h"
#include "common/text/escaped_line.h"
#include "common/text/text.h"
#include "platform/dir_lock.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/volume_label.h"
#include "platform/work_mark.h"
#include "ui/screen.h"
#include "velm/config/settings.h"
#include "velm/driver/archive_context.h"
#include "velm/driver/main_sequence.h"
#include "velm/driver/origin_mark.h"
#include "velm/driver/outcome_log.h"
#include "velm/driver/pipeline.h"
#include "velm/driver/replace.h"
#include "velm/driver/walk.h"
#include "velm/programs/hooks.h"
#include "velm/programs/lookup.h"

namespace {

// Labels are per drive on DOS; the host has no drive letters.
constexpr int kLabelDrive = 0;

void EndScreenLine(Run& run, const std::string& text, uint8_t extraAttributes = 0) {
  Screen& screen = *run.screen;
  const uint8_t attribute = screen.Attribute();
  screen.SetAttribute(attribute | extraAttributes);
  screen.Write(text);
  screen.SetAttribute(attribute);
  screen.WriteLine();
}

OutcomeRecord RecordOf(const Run& run, const ArchiveContext& archive, Outcome outcome,
                       int64_t newSize = 0) {
  OutcomeRecord record;
  record.path = archive.path;
  record.type = archive.type;
  record.target = archive.target.extension;
  record.outcome = outcome;
  record.oldSize = archive.size;
  record.newSize = newSize;
  record.nested = static_cast<int64_t>(run.stats.nested - archive.nestedBefore);
  record.member = archive.outcome.member;
  record.difference = archive.outcome.difference;
  record.now = archive.setAsideAs;
  return record;
}

void Skip(Run& run, const ArchiveContext& archive, SkipReason reason) {
  OutcomeRecord record = RecordOf(run, archive, Outcome::skipped);
  record.reason = reason;
  RecordSkipped(run, archive.level.depth, record);
}

// A type with ARC= but no UNARC= line (or an SFX signature naming one) is
// passed over untouched; the message is given once per type.
void ReportUnconfigured(Run& run, const std::string& type) {
  std::vector<std::string>& reported = run.state.typesNotConfigured;
  if (std::find(reported.begin(), reported.end(), type) != reported.end()) return;
  reported.push_back(type);
  ReportError(run.report, "Not configured for " + type + " type archives.", true);
}

// Looks the unpacker up once per run (reporting a missing one once); true
// when it can be used.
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

ArchiveResult UnusableUnpackerResult(const ArchiveType& unpacker) {
  return unpacker.status == ProgramStatus::crcFailed ? ArchiveResult::unpackerCrcFailed
                                                     : ArchiveResult::unpackerMissing;
}

}  // namespace

void ShowHeading(Run& run, const std::string& archiveDir, int depth) {
  RunState& st = run.state;
  std::string current = archiveDir;
  if (current.size() > 1 && current.back() == '/') current.pop_back();
  if (current == st.shownDirectory || (depth == 0 && st.placeInLines)) return;
  Screen& screen = *run.screen;
  if (depth == 0 && !screen.Interactive()) {
    if (!st.headedDirectories.insert(current).second) {
      // A heading met again would make two lines of two directories look alike.
      st.placeInLines = true;
      screen.WriteLine();
      return;
    }
  }
  if (!st.shownDirectory.empty()) screen.WriteLine();
  if (depth == 0) {
    screen.HighVideo();
  } else {
    screen.LowVideo();
  }
  screen.WriteLine(EscapedLine(current));
  screen.LowVideo();
  st.shownDirectory = current;
}

namespace {

// The new archive's size, 0 when it cannot be found.
int64_t NewArchiveSize(const std::string& path) {
  uint8_t attributes = 0;
  if (GetAttributes(path, &attributes) != 0 || (attributes & kAttrDirectory)) return 0;
  File file;
  if (file.Open(path, File::Mode::kRead) != 0) return 0;
  return static_cast<int64_t>(file.Size());
}

// The screen words of a result; a virus blinks.
void EndScreenLineWith(Run& run, ArchiveResult result, bool testOnly) {
  const std::string_view words = WordsOf(OutcomeOf(result, testOnly)).screen;
  if (words.empty()) return;
  EndScreenLine(run, std::string(words), result == ArchiveResult::virusFound ? 0x80 : 0);
}

void ReportFailure(Run& run, const ArchiveContext& archive) {
  Reporter& report = run.report;
  const std::string& path = archive.path;
  const ArchiveResult result = archive.outcome.result;
  if (result != ArchiveResult::unpackerCrcFailed) ++run.stats.corrupted;
  switch (result) {
    case ArchiveResult::virusFound:
      ReportDanger(report, "SCAN.EXE detected a virus in " + path, false);
      break;
    case ArchiveResult::subdirectories:
      ReportError(report, path + " contains subdirectories, unable to convert.", false);
      break;
    case ArchiveResult::corrupt:
      ReportError(report, path + " is corrupt.", false);
      break;
    case ArchiveResult::createFailed:
      ReportError(report, "Unable to create new archive, " + archive.newPath, false);
      break;
    case ArchiveResult::funnyAttributes:
      LogText(report, "", false);
      break;
    case ArchiveResult::unpackerMissing:
      --run.stats.corrupted;
      Skip(run, archive, SkipReason::unpackerMissing);
      return;
    case ArchiveResult::scanFailed:
      // Not damaged: counted in words of its own.
      --run.stats.corrupted;
      ++run.stats.notScanned;
      ReportError(report, path + " was not scanned for viruses; it stays as it is.", false);
      break;
    case ArchiveResult::nestedSfxFound:
      ReportWarning(report, "Archive contains a nested SFX:  " + archive.outcome.nestedSfxName,
                    false);
      break;
    case ArchiveResult::timedOut:
      ReportError(report,
                  path + " not converted: a program was stopped by TIMEOUT=; it stays as it is.",
                  false);
      break;
    case ArchiveResult::programStopped:
      ReportError(report,
                  path + " not converted: a program was ended by a signal; it stays as it is.",
                  false);
      break;
    case ArchiveResult::ok:
    case ArchiveResult::unknownSfx:
    case ArchiveResult::unpackerCrcFailed:
    case ArchiveResult::originalChanged:
    case ArchiveResult::nestingFailed:
    case ArchiveResult::tooManyNested:
    case ArchiveResult::notFaithful:
      // Said where it was found, or nothing more to say.
      break;
  }
  if (!archive.setAsideAs.empty()) {
    LogText(report, "   " + SetAsideText(run, archive.path, archive.setAsideAs), false);
  }
  EndScreenLineWith(run, result, archive.level.testOnly);
  RecordOutcome(run, RecordOf(run, archive, OutcomeOf(result, archive.level.testOnly)));
}

void ReportSuccess(Run& run, const ArchiveContext& archive) {
  const bool testOnly = archive.level.testOnly;
  RunStats& stats = run.stats;
  Reporter& report = run.report;
  if (archive.level.depth == 0) run.screen->LineWentWell();
  EndScreenLineWith(run, ArchiveResult::ok, testOnly);
  const std::string& newPath = archive.newPath;
  // A test makes no new archive: a file of its name is somebody else's.
  const int64_t newSize = testOnly ? 0 : NewArchiveSize(newPath);
  if (archive.level.depth > 0) return;

  const int64_t oldSize = archive.size;
  const int64_t oldK = DiskKilobytes(run, oldSize);
  const int64_t newK = DiskKilobytes(run, newSize);
  stats.oldBytes += oldSize;
  stats.oldKilobytes += oldK;
  stats.newBytes += newSize;
  stats.newKilobytes += newK;
  const std::string newName = FileNamePart(newPath);
  if (report.logLevel == 2) {
    LogStampLine(report);
    const std::string shown =
        archive.sfxType.empty() ? archive.path : archive.path + "(" + archive.sfxType + ")";
    LogText(report, "   " + shown + " ==> " + newName, false);
    LogText(report, "      Old size: " + DecimalText(oldSize, 7) + "  (" + DecimalText(oldK) + "k)",
            false);
    LogText(report, "      New size: " + DecimalText(newSize, 7) + "  (" + DecimalText(newK) + "k)",
            false);
    LogTextBlank(report,
                 "      Savings:  " + DecimalText(oldSize - newSize, 7) + "  (" +
                     DecimalText(oldK - newK) + "k)",
                 false);
  }
  ListConverted(run, archive.path, newName);
  RecordOutcome(run, RecordOf(run, archive, OutcomeOf(ArchiveResult::ok, testOnly), newSize));
  if (RunHook(run, run.settings.postHook, newPath) != 0) {
    ReportError(report,
                archive.path + " returned an error code of " + DecimalText(run.child.lastExitCode),
                false);
  }
}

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

// The steps before an archive is opened, shared by a conversion and a plan:
// the target type (/O), the unpacker, the new name. The unpacker when the
// archive can go on, else nullptr (it was passed over and recorded).
ArchiveType* PrepareArchive(Run& run, ArchiveContext& archive) {
  if (archive.level.originalType) {
    PackTarget own;
    if (ResolveTargetType(run, UpperCase(ExtensionOf(archive.path)), IfUnusable::passOver,
                          &own) != ProgramStatus::found) {
      RecordPassedOver(run, archive.level, archive.path, archive.size, Outcome::skipped,
                       SkipReason::notConfigured);
      return nullptr;
    }
    SetTarget(run, archive, own);
  }
  if (!archive.sfxType.empty()) ++run.stats.sfx;
  ArchiveType* unpacker = FindArchiveType(run.settings.unpackers, archive.type);
  if (!unpacker) {
    ReportUnconfigured(run, archive.type);
    Skip(run, archive, SkipReason::notConfigured);
    return nullptr;
  }
  return unpacker;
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

// NESTDEPTH=: an archive nested deeper stays inside its parent as it is.
bool NestedTooDeep(Run& run, const ArchiveContext& archive) {
  const int limit = run.settings.nestDepthLimit;
  if (limit == 0 || archive.level.depth <= limit) return false;
  ReportWarning(run.report,
                archive.path + " is nested deeper than NESTDEPTH=" + std::to_string(limit) +
                    " levels, left as it is",
                true);
  return true;
}

// NESTCOUNT=: an archive holding more nested archives than that fails as a
// whole; the one that went over the count is named.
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
  LogTextBlank(run.report,
               "   " + taken + " already exists, " + archive.name + " not converted.", true);
  Skip(run, archive, SkipReason::targetExists);
  return true;
}

}  // namespace

void LookUpPrograms(Run& run, const std::string& type) {
  if (ArchiveType* unpacker = FindArchiveType(run.settings.unpackers, type)) {
    UnpackerUsable(run, *unpacker);
  }
  if (run.settings.originalType) {
    ArchiveType* packer = FindArchiveType(run.settings.packers, type);
    if (packer && packer->status == ProgramStatus::notLookedUp) {
      const std::string configured = packer->program;
      packer->status = FindProgram(run, packer->program, "ARCHIVES", true, packer->program);
      if (packer->status == ProgramStatus::notFound) {
        ReportError(run.report, "Could not find arcing program: " + configured, true);
      }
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
  if (entry->status == ProgramStatus::notLookedUp) {
    const std::string configured = entry->program;
    entry->status = FindProgram(run, entry->program, "ARCHIVES", true, entry->program);
    if (entry->status == ProgramStatus::notFound) {
      ReportError(run.report, "Could not find arcing program: " + configured, true);
    }
  }
  target->program = entry->program;
  const bool unusable =
      entry->status == ProgramStatus::notFound || entry->status == ProgramStatus::crcFailed;
  if (unusable && endRun) throw ProgramExit{ExitCode::targetUnusable};
  return entry->status;
}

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

ArchiveOutcome PlanArchive(Run& run, const WalkLevel& level, const FoundArchive& found) {
  ArchiveContext archive = MakeArchiveContext(run, level, found);
  const bool testOnly = level.testOnly;
  archive.nestedBefore = run.stats.nested;
  ArchiveType* unpacker = PrepareArchive(run, archive);
  if (!unpacker) return archive.outcome;
  if (!UnpackerUsable(run, *unpacker)) {
    archive.outcome.result = UnusableUnpackerResult(*unpacker);
    ReportFailure(run, archive);
    return archive.outcome;
  }
  if (NewNameTooLong(run, archive) || TargetTaken(run, archive)) return archive.outcome;

  const std::string& newPath = archive.newPath;
  ++run.stats.converted;
  ShowHeading(run, archive.directory, 0);
  ShowProgressLine(run, archive);
  run.screen->LineWentWell();
  EndScreenLine(run, testOnly ? "-- Would test" : "-- Would convert");
  const std::string shown =
      archive.sfxType.empty() ? archive.path : archive.path + "(" + archive.sfxType + ")";
  LogText(run.report,
          "   " + shown + (testOnly ? " would be tested" : " ==> " + FileNamePart(newPath)),
          false);
  if (!testOnly) run.madeArchives.insert(newPath);
  RecordOutcome(run, RecordOf(run, archive, OutcomeOf(ArchiveResult::ok, testOnly)));
  return archive.outcome;
}
