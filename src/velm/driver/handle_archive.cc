#include "velm/driver/handle_archive.h"

#include <algorithm>
#include <cstdio>

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/dir_lock.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/screen.h"
#include "platform/volume_label.h"
#include "platform/work_mark.h"
#include "velm/config/settings.h"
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

// What one call of HandleArchive works with.
struct ArchiveJob {
  std::string path;  ///< archivePath
  std::string type;  ///< the archive type, the SFX type for an executable
  const DirEntry* entry = nullptr;
  uint64_t nestedBefore = 0;  ///< the run's nested count before it was opened
};

void EndScreenLine(Run& run, const std::string& text, uint8_t extraAttributes = 0) {
  Screen& screen = *run.screen;
  const uint8_t attribute = screen.Attribute();
  screen.SetAttribute(attribute | extraAttributes);
  screen.Write(text);
  screen.SetAttribute(attribute);
  screen.WriteLine();
}

void Record(Run& run, const ArchiveJob& job, const std::string& outcome, int64_t newSize = 0,
            const std::string& reason = "") {
  Outcome record;
  record.path = job.path;
  record.type = job.type;
  record.target = run.state.packExtension;
  record.outcome = outcome;
  record.oldSize = static_cast<int64_t>(job.entry->size);
  record.newSize = newSize;
  record.reason = reason;
  record.nested = static_cast<int64_t>(run.stats.nested - job.nestedBefore);
  RecordOutcome(run, record);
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

void ShowHeading(Run& run, const std::string& archiveDir) {
  RunState& st = run.state;
  std::string current = archiveDir;
  if (current.size() > 1 && current.back() == '/') current.pop_back();
  if (current == st.shownDirectory) return;
  Screen& screen = *run.screen;
  if (!st.shownDirectory.empty()) screen.WriteLine();
  if (st.nestDepth == 0) {
    screen.HighVideo();
  } else {
    screen.LowVideo();
  }
  screen.WriteLine(current);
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

void ReportFailure(Run& run, const ArchiveJob& job) {
  RunState& st = run.state;
  Reporter& report = run.report;
  const std::string& path = job.path;
  if (st.archiveResult != ArchiveResult::unpackerCrcFailed) ++run.stats.corrupted;
  switch (st.archiveResult) {
    case ArchiveResult::virusFound:
      ReportDanger(report, "SCAN.EXE detected a virus in " + path, false);
      EndScreenLine(run, "-- Virus detected!", 0x80);
      break;
    case ArchiveResult::subdirectories:
      ReportError(report, path + " contains subdirectories, unable to convert.", false);
      EndScreenLine(run, "-- Archive contains subdirectories.");
      break;
    case ArchiveResult::corrupt:
      ReportError(report, path + " is corrupt.", false);
      EndScreenLine(run, "-- Archive is corrupt.");
      break;
    case ArchiveResult::createFailed:
      ReportError(report, "Unable to create new archive, " + NewArchiveName(run, path), false);
      EndScreenLine(run, "-- Error creating new archive.");
      break;
    case ArchiveResult::funnyAttributes:
      LogText(report, "", false);
      EndScreenLine(run, "-- Files contain funny attributes.");
      break;
    case ArchiveResult::unpackerMissing:
      --run.stats.corrupted;
      ++run.stats.skipped;
      Record(run, job, "skipped", 0, "unpackerMissing");
      return;
    case ArchiveResult::scanFailed:
      ReportError(report, path + " was not scanned for viruses; it stays as it is.", false);
      EndScreenLine(run, "-- Not scanned, left as it is.");
      break;
    case ArchiveResult::originalChanged:
      EndScreenLine(run, "-- Archive changed meanwhile.");
      break;
    case ArchiveResult::nestedSfxFound:
      ReportWarning(report, "Archive contains a nested SFX:  " + st.nestedSfxName, false);
      EndScreenLine(run, "-- Archive contains a nested SFX");
      break;
    case ArchiveResult::nestingFailed:
      EndScreenLine(run, "-- Error converting a nested archive.");
      break;
    case ArchiveResult::tooManyNested:
      EndScreenLine(run, "-- Too many nested archives.");
      break;
    default:
      break;
  }
  Record(run, job, ArchiveResultName(st.archiveResult));
}

void ReportSuccess(Run& run, const ArchiveJob& job) {
  const Settings& s = run.settings;
  RunState& st = run.state;
  RunStats& stats = run.stats;
  Reporter& report = run.report;
  EndScreenLine(run, s.testOnly ? "-- Passed" : "-- Converted");
  const std::string newPath = NewArchiveName(run, job.path);
  // A test makes no new archive: a file of its name is somebody else's.
  const int64_t newSize = s.testOnly ? 0 : NewArchiveSize(newPath);
  if (st.nestDepth > 0) return;

  const int64_t oldSize = static_cast<int64_t>(job.entry->size);
  const int64_t oldK = DiskKilobytes(run, oldSize);
  const int64_t newK = DiskKilobytes(run, newSize);
  stats.oldBytes += oldSize;
  stats.oldKilobytes += oldK;
  stats.newBytes += newSize;
  stats.newKilobytes += newK;
  const std::string newName = FileNamePart(newPath);
  if (report.logLevel == 2) {
    LogStampLine(report);
    const std::string shown = st.sfxFound ? job.path + "(" + st.sfxType + ")" : job.path;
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
  ListConverted(run, job.path, newName);
  Record(run, job, s.testOnly ? "passed" : "converted", newSize);
  if (RunHook(run, run.settings.postHook, newPath) != 0) {
    ReportError(report,
                job.path + " returned an error code of " + DecimalText(run.child.lastExitCode),
                false);
  }
}

// The pre-conversion hook; false when it asks for the archive to be skipped.
bool RunPreHook(Run& run, const ArchiveJob& job) {
  HookProgram& hook = run.settings.preHook;
  const uint8_t code = RunHook(run, hook, job.path);
  if (code == 101) {
    ++run.stats.skipped;
    run.screen->WriteLine(job.entry->name + " skipped");
    LogTextBlank(run.report, "   " + job.path + " skipped due to external program directive",
                 false);
    if (run.state.nestDepth == 0) Record(run, job, "skipped", 0, "hook");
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
// temporary name; its archives are left to it.
bool LockArchiveDirectory(Run& run, const ArchiveJob& job, const std::string& dir,
                          DirectoryLock* lock) {
  if (run.state.nestDepth != 0 || run.settings.testOnly) return true;
  // A worker's lock is its main process's, held for every worker in `dir`.
  switch (run.worker.directoryLock) {
    case DirectoryLockState::held:
      return true;
    case DirectoryLockState::notTaken:
      if (lock->Acquire(dir) != DirectoryLock::Result::kBusy) return true;
      break;
    case DirectoryLockState::busy:
      break;
  }
  ++run.stats.skipped;
  ReportError(run.report, job.path + " skipped: another run is converting archives in " + dir,
              true);
  Record(run, job, "skipped", 0, "busy");
  return false;
}

// The name of a file that converting the archive would overwrite or delete
// and must not, or "". Another archive of the new name is not overwritten when
// this run made it, nor under /P: that archive's contents would be lost. Inside
// an archive every file is a member, so the work subdirectory and the names a
// conversion clears away must be free too.
std::string TakenName(Run& run, const ArchiveJob& job) {
  const RunState& st = run.state;
  const std::string target = NewArchiveName(run, job.path);
  if (st.nestDepth > 0) {
    const std::string work = JoinPath(DirectoryPart(job.path), kWorkName);
    for (const std::string& name : {work, work + kWorkMarkSuffix, FailedName(job.path),
                                    SpareName(target), TempArchiveName(target, run.worker.slot)}) {
      if (FileExists(name)) return name;
    }
  }
  // A dry run makes no archive: the one it plans stands in for it.
  const bool planned = run.settings.dryRun && run.madeArchives.contains(target);
  if (run.settings.testOnly || target == job.path || (!planned && !FileExists(target))) return {};
  if (st.preventInEffect || st.nestDepth > 0 || run.madeArchives.contains(target)) return target;
  // One that an earlier run made from another original of this name.
  const std::string origin = OriginOf(target);
  if (!origin.empty() && origin != FileNamePart(job.path)) return target;
  return {};
}

// The steps before an archive is opened, shared by a conversion and a plan:
// the target type (/O), the unpacker, the new name. The unpacker when the
// archive can go on, else nullptr (it was passed over and recorded).
ArchiveType* PrepareJob(Run& run, ArchiveJob& job) {
  Settings& s = run.settings;
  RunState& st = run.state;
  if (s.originalType) {
    s.targetExtension = UpperCase(ExtensionOf(job.path));
    if (ResolveTargetType(run) != ProgramStatus::found) {
      RecordPassedOver(run, job.path, static_cast<int64_t>(job.entry->size), "skipped",
                       "notConfigured");
      return nullptr;
    }
  }
  job.type = st.sfxFound ? st.sfxType : UpperCase(ExtensionOf(job.path));
  if (st.sfxFound) ++run.stats.sfx;
  ArchiveType* unpacker = FindArchiveType(s.unpackers, job.type);
  if (!unpacker) {
    ReportUnconfigured(run, job.type);
    if (st.nestDepth == 0) {
      ++run.stats.skipped;
      Record(run, job, "skipped", 0, "notConfigured");
    }
    return nullptr;
  }
  return unpacker;
}

// A new name longer than the file system takes could never be made: the
// archive stays as it is, and the user learns why, instead of seeing it
// fail as corrupt on every run.
bool NewNameTooLong(Run& run, const ArchiveJob& job) {
  if (run.settings.testOnly) return false;
  const std::string newName = FileNamePart(NewArchiveName(run, job.path));
  if (newName.size() <= LongestName(DirectoryPart(job.path))) return false;
  ReportError(run.report,
              job.path + " not converted: the new name " + newName + " is too long (" +
                  std::to_string(newName.size()) + " bytes)",
              true);
  if (run.state.nestDepth == 0) {
    ++run.stats.skipped;
    ++run.stats.nameTooLong;
    Record(run, job, "skipped", 0, "nameTooLong");
  }
  return true;
}

// NESTDEPTH=: an archive nested deeper stays inside its parent as it is.
bool NestedTooDeep(Run& run, const ArchiveJob& job) {
  const int limit = run.settings.nestDepthLimit;
  if (limit == 0 || run.state.nestDepth <= limit) return false;
  ReportWarning(run.report,
                job.path + " is nested deeper than NESTDEPTH=" + std::to_string(limit) +
                    " levels, left as it is",
                true);
  return true;
}

// NESTCOUNT=: an archive holding more nested archives than that fails as a
// whole; the one that went over the count is named.
bool TooManyNested(Run& run, const ArchiveJob& job) {
  const uint64_t limit = run.settings.nestCountLimit;
  const RunState& st = run.state;
  if (limit == 0 || st.nestDepth == 0 || run.stats.nested - st.nestedAtStart < limit) return false;
  run.state.archiveResult = ArchiveResult::tooManyNested;
  ReportError(run.report,
              job.path + " is one nested archive more than NESTCOUNT=" + std::to_string(limit) +
                  " allows",
              true);
  return true;
}

bool TargetTaken(Run& run, const ArchiveJob& job) {
  const RunState& st = run.state;
  const std::string taken = TakenName(run, job);
  if (taken.empty()) return false;
  LogTextBlank(run.report,
               "   " + taken + " already exists, " + job.entry->name + " not converted.", true);
  if (st.nestDepth == 0) {
    ++run.stats.skipped;
    Record(run, job, "skipped", 0, "targetExists");
  }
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

ProgramStatus ResolveTargetType(Run& run) {
  Settings& s = run.settings;
  RunState& st = run.state;
  ArchiveType* entry = FindArchiveType(s.packers, s.targetExtension);
  if (!entry) {
    ReportError(run.report, "Not configured to convert to " + s.targetExtension + " type archives.",
                true);
    if (!s.originalType) throw ProgramExit{ExitCode::targetUnusable};
    return ProgramStatus::notFound;
  }
  st.packExtension = entry->extension;
  st.packTemplate = Trim(entry->commandTemplate);
  if (entry->status == ProgramStatus::notLookedUp) {
    const std::string configured = entry->program;
    entry->status = FindProgram(run, entry->program, "ARCHIVES", true, entry->program);
    if (entry->status == ProgramStatus::notFound) {
      ReportError(run.report, "Could not find arcing program: " + configured, true);
    }
  }
  st.packProgram = entry->program;
  const bool unusable =
      entry->status == ProgramStatus::notFound || entry->status == ProgramStatus::crcFailed;
  if (unusable && !s.originalType) throw ProgramExit{ExitCode::targetUnusable};
  return entry->status;
}

void HandleArchive(Run& run, const DirEntry& entry, const std::string& dir) {
  RunState& st = run.state;
  const std::string homeDir = CurrentDirectory();
  const std::string archiveDir = dir.empty() ? homeDir : AbsolutePath(dir);
  std::string labelBefore;
  if (st.nestDepth == 0) {
    st.archiveResult = ArchiveResult::ok;
    st.nestedAtStart = run.stats.nested;
    if (run.labels) labelBefore = run.labels->Read(kLabelDrive);
  }
  ArchiveJob job;
  job.path = JoinPath(archiveDir, entry.name);
  job.entry = &entry;
  job.nestedBefore = run.stats.nested;

  ArchiveType* unpacker = PrepareJob(run, job);
  if (!unpacker) return;
  if (!UnpackerUsable(run, *unpacker)) {
    // Inside an archive it stays as it is, like an archive of a type without
    // UNARC=, and its parent converts.
    if (st.nestDepth > 0) return;
    st.archiveResult = UnusableUnpackerResult(*unpacker);
  }
  if (st.archiveResult == ArchiveResult::ok &&
      (NestedTooDeep(run, job) || NewNameTooLong(run, job) || TargetTaken(run, job))) {
    return;
  }

  if (st.archiveResult == ArchiveResult::ok) {
    if (TooManyNested(run, job) || !RunPreHook(run, job)) return;
    DirectoryLock lock;
    if (!LockArchiveDirectory(run, job, archiveDir, &lock)) return;
    ShowHeading(run, archiveDir);
    if (st.nestDepth == 0) ++run.stats.converted;
    ConvertArchive(run, job.path, unpacker->program, unpacker->commandTemplate);
  }
  if (const int rc = ChangeDirectory(homeDir); rc != 0) {
    VELM_RUN_ERROR(rc, "returning to " + homeDir);
  }

  if (st.nestDepth == 0 && run.labels) {
    if (run.labels->Read(kLabelDrive) != labelBefore) {
      ReportError(run.report, "Extraction of " + job.path + " changed the volume label", false);
      run.labels->Write(labelBefore, kLabelDrive);
    }
  }
  if (st.nestDepth == 0 && st.archiveResult != ArchiveResult::ok) {
    ReportFailure(run, job);
    return;
  }
  ReportSuccess(run, job);
}

void PlanArchive(Run& run, const DirEntry& entry, const std::string& dir) {
  const Settings& s = run.settings;
  RunState& st = run.state;
  st.archiveResult = ArchiveResult::ok;
  const std::string archiveDir = dir.empty() ? CurrentDirectory() : AbsolutePath(dir);
  ArchiveJob job;
  job.path = JoinPath(archiveDir, entry.name);
  job.entry = &entry;
  job.nestedBefore = run.stats.nested;
  ArchiveType* unpacker = PrepareJob(run, job);
  if (!unpacker) return;
  if (!UnpackerUsable(run, *unpacker)) {
    st.archiveResult = UnusableUnpackerResult(*unpacker);
    ReportFailure(run, job);
    return;
  }
  if (NewNameTooLong(run, job) || TargetTaken(run, job)) return;

  const std::string newPath = NewArchiveName(run, job.path);
  ++run.stats.converted;
  if (archiveDir != st.shownDirectory) {
    Screen& screen = *run.screen;
    if (!st.shownDirectory.empty()) screen.WriteLine();
    screen.HighVideo();
    screen.WriteLine(archiveDir);
    screen.LowVideo();
    st.shownDirectory = archiveDir;
  }
  ShowProgressLine(run, job.path, newPath);
  EndScreenLine(run, s.testOnly ? "-- Would test" : "-- Would convert");
  const std::string shown = st.sfxFound ? job.path + "(" + st.sfxType + ")" : job.path;
  LogText(run.report,
          "   " + shown + (s.testOnly ? " would be tested" : " ==> " + FileNamePart(newPath)),
          false);
  if (!s.testOnly) run.madeArchives.insert(newPath);
  Record(run, job, s.testOnly ? "passed" : "converted");
}
