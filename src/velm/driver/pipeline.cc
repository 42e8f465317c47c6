#include "velm/driver/pipeline.h"

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/clock.h"
#include "platform/dir_search.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/work_mark.h"
#include "platform/stack.h"
#include "velm/driver/attribute_check.h"
#include "velm/driver/handle_archive.h"
#include "velm/driver/member_names.h"
#include "velm/driver/plain_name.h"
#include "velm/driver/replace.h"
#include "velm/driver/verify.h"
#include "velm/driver/walk.h"
#include "velm/programs/hooks.h"
#include "velm/programs/runner.h"
#include "velm/programs/templates.h"

namespace {

constexpr int kArrowColumn = 22;
constexpr int kOutcomeColumn = 42;
constexpr uint8_t kEveryKind = kAttrHidden | kAttrSystem | kAttrDirectory;

// What a nested walk may change and the archive holding it needs back.
struct NestingSnapshot {
  std::string packExtension, packProgram, packTemplate, shownDirectory, sfxType;
  bool sfxFound, testOnly, originalType, sameType;
};

NestingSnapshot TakeSnapshot(const Run& run) {
  const RunState& st = run.state;
  return {st.packExtension, st.packProgram, st.packTemplate,       st.shownDirectory,
          st.sfxType,       st.sfxFound,    run.settings.testOnly, run.settings.originalType,
          st.sameType};
}

void PutSnapshotBack(Run& run, const NestingSnapshot& snap) {
  RunState& st = run.state;
  st.packExtension = snap.packExtension;
  st.packProgram = snap.packProgram;
  st.packTemplate = snap.packTemplate;
  st.shownDirectory = snap.shownDirectory;
  st.sfxType = snap.sfxType;
  st.sfxFound = snap.sfxFound;
  run.settings.testOnly = snap.testOnly;
  run.settings.originalType = snap.originalType;
  st.sameType = snap.sameType;
}

uint32_t InitialStamp(const Run& run, const std::string& archivePath) {
  switch (run.settings.dateStamp) {
    case DateStampMode::current:
      return DosStamp(Now());
    case DateStampMode::original: {
      uint32_t stamp = 0;
      return GetFileStamp(archivePath, &stamp) == 0 ? stamp : 0;
    }
    case DateStampMode::latest:
      break;
  }
  return 0;
}

// The first Escape key, or the first Ctrl-C, lets the archive under way finish
// and starts no other.
void CheckEscape(Run& run) { WatchForStop(run); }

}  // namespace

void ShowProgressLine(Run& run, const std::string& archivePath, const std::string& newPath) {
  Screen& screen = *run.screen;
  const RunState& st = run.state;
  const std::string sfxMark = st.sfxFound ? "(" + st.sfxType + ")" : "";
  const int nameColumns = kArrowColumn - 4 - static_cast<int>(sfxMark.size());
  ShowProgress(run, "  " + screen.ShownName(FileNamePart(archivePath), nameColumns));
  screen.Write(sfxMark);
  screen.GotoXY(kArrowColumn, screen.WhereY());
  ShowProgress(run, "==>  ");
  const int newColumns = kOutcomeColumn - kArrowColumn - 6;
  ShowProgress(run, run.settings.testOnly ? "<TESTING>"
                                          : screen.ShownName(FileNamePart(newPath), newColumns));
  screen.GotoXY(kOutcomeColumn, screen.WhereY());
}

namespace {

// Deletes a file of the work subdirectory; a file that stays would make the
// work subdirectory impossible to remove.
void DeleteWorkFile(const std::string& name) {
  // The delete that follows reports what keeps the file.
  (void)SetAttributes(name, kAttrArchive);
  if (const int rc = DeletePath(name); rc != 0) VELM_RUN_ERROR(rc, "deleting " + name);
}

// Symbolic links read as system files, never as directories, so this only
// ever enters real subdirectories.
void ClearSubdirectory(const std::string& name) {
  // The removal that follows reports what keeps the directory.
  (void)SetAttributes(name, kAttrArchive);
  // An archive may bring a directory that its owner cannot enter or list.
  (void)OpenUpDirectory(name);
  ChangeDirectoryOrFail(name);
  ClearTree();
  ChangeDirectoryOrFail("..");
  if (const int rc = RemoveDirectory(name); rc != 0) VELM_RUN_ERROR(rc, "removing " + name);
}

// True when any subdirectory was removed.
bool RemoveAllSubdirectories() {
  bool any = false;
  for (const DirEntry& entry : FindEntries("*.*", kEveryKind)) {
    if (!(entry.attributes & kAttrDirectory)) continue;
    ClearSubdirectory(entry.name);
    any = true;
  }
  return any;
}

// The output window saved around a nested walk, put back on every way out.
class NestedWindow {
 public:
  explicit NestedWindow(Screen& screen)
      : screen_(screen), saved_(screen.Save(1, 10, screen.Width(), screen.Height())) {}
  NestedWindow(const NestedWindow&) = delete;
  NestedWindow& operator=(const NestedWindow&) = delete;
  ~NestedWindow() { screen_.Restore(saved_); }

 private:
  Screen& screen_;
  const SavedScreen saved_;
};

// Archivers read wildcards in their arguments: they get plain names only.
bool UnpackArchive(Run& run, const std::string& archivePath, const std::string& program,
                   const std::string& commandTemplate) {
  const PlainName source(run, archivePath, PlainName::Kind::kExisting);
  return RunProgram(run, program, ExpandTemplate(source.Path(), commandTemplate));
}

bool PackArchive(Run& run, const std::string& tempPath) {
  const PlainName target(run, tempPath, PlainName::Kind::kToCreate);
  return RunProgram(run, run.state.packProgram, ExpandTemplate(target.Path(), run.state.packTemplate));
}

// One level deeper for the time of a nested walk; the archive holding it gets
// its own state back on every way out, a run-time error included.
class NestingLevel {
 public:
  explicit NestingLevel(Run& run) : run_(run), snapshot_(TakeSnapshot(run)) {
    ++run.state.nestDepth;
    run.settings.testOnly = run.settings.nestedTest;
    run.settings.originalType = run.settings.nestedSame;
  }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
  ~NestingLevel() {
    PutSnapshotBack(run_, snapshot_);
    --run_.state.nestDepth;
  }

 private:
  Run& run_;
  const NestingSnapshot snapshot_;
};

// Each level of nesting takes a few kilobytes of stack; this much is kept for
// the conversion at the deepest level and for the way back.
constexpr size_t kStackReserve = 512 * 1024;
constexpr int kStackOverflowError = 202;

void NestedWalk(Run& run) {
  Screen& screen = *run.screen;
  RunState& st = run.state;
  if (StackRoom() < kStackReserve) {
    VELM_RUN_ERROR(kStackOverflowError, "nesting too deep for the stack at level " +
                                            std::to_string(st.nestDepth + 1));
  }
  {
    NestedWindow window(screen);
    screen.WriteLine();
    NestingLevel level(run);
    WalkAllTypes(run, "*.*", HandleArchive);
  }
  if (st.archiveResult == ArchiveResult::ok && run.settings.virusScan) ScanForViruses(run);
}

// The archives inside a top-level archive. A run-time error anywhere inside
// (a path too long, a directory that cannot be entered, a disk error at
// depth) fails this archive only: what the nested conversions left in its
// work subdirectory is cleared away, by names relative to each directory so
// that any depth can be cleared, and the run goes on with the next archive.
void NestedWalkOrFail(Run& run, const std::string& archivePath, const std::string& workPath) {
  const size_t madeBefore = run.workDirectories.size();
  try {
    NestedWalk(run);
  } catch (const RunError& error) {
    run.state.archiveResult = ArchiveResult::nestingFailed;
    ChangeDirectoryOrFail(workPath);
    ClearTree();
    run.workDirectories.resize(madeBefore);
    ReportError(run.report,
                "Unable to convert the archives inside " + archivePath + ": " + error.what(),
                true);
  }
}

}  // namespace

void ShowProgress(Run& run, const std::string& text) {
  Screen& screen = *run.screen;
  if (run.state.nestDepth == 0) screen.HighVideo();
  screen.Write(text);
  screen.LowVideo();
}

void ClearTree() {
  for (const DirEntry& entry : FindEntries("*.*", kEveryKind)) {
    if (entry.attributes & kAttrDirectory) {
      ClearSubdirectory(entry.name);
    } else {
      DeleteWorkFile(entry.name);
    }
  }
}

void RemoveSubdirectories(Run& run) {
  if (run.settings.allowSubdirectories) return;
  // Every subdirectory goes, dot names too: anything left behind would keep
  // the work subdirectory from being removed.
  if (RemoveAllSubdirectories()) run.state.archiveResult = ArchiveResult::subdirectories;
}

void DropSubdirectories(Run&) { RemoveAllSubdirectories(); }

void EmptyWorkDirectory(Run& run, uint32_t& stamp) {
  const bool latest = run.settings.dateStamp == DateStampMode::latest;
  for (const DirEntry& entry : FindEntries("*.*", kAttrHidden | kAttrSystem)) {
    if (entry.attributes & kAttrDirectory) continue;
    if (latest && static_cast<int32_t>(entry.stamp) > static_cast<int32_t>(stamp)) {
      stamp = entry.stamp;
    }
    // A file that stays keeps the work subdirectory from being removed, and
    // that removal ends the run as a run-time error.
    (void)DeleteFile(entry.name);
  }
}

void ChangeDirectoryOrFail(const std::string& path) {
  if (const int rc = ChangeDirectory(path); rc != 0) VELM_RUN_ERROR(rc, "changing to " + path);
}

void ConvertArchive(Run& run, const std::string& archivePath, const std::string& unpackProgram,
                    const std::string& unpackTemplate) {
  Settings& s = run.settings;
  RunState& st = run.state;
  CheckEscape(run);
  if (st.nestDepth > 0) ++run.stats.nested;
  const std::string returnDir = CurrentDirectory();
  uint32_t stamp = InitialStamp(run, archivePath);
  if (!s.workDirectory.empty() && st.nestDepth == 0) ChangeDirectoryOrFail(s.workDirectory);
  const std::string workPath =
      MakeWorkDirectory(run, st.nestDepth == 0 ? WorkName(run.worker.slot) : kWorkName);
  if (workPath.empty()) {
    // Inside an archive (a path grown too long, say) it fails that archive only.
    if (st.nestDepth > 0) {
      VELM_RUN_ERROR(kDosPathNotFound, "making the work subdirectory for " + archivePath);
    }
    ReportFatal(run.report, "Unable to create temporary subdirectory: Z.I_P", ExitCode::cannotWork);
  }
  const std::string newPath = NewArchiveName(run, archivePath);
  ShowProgressLine(run, archivePath, newPath);
  DeleteLeftovers(archivePath, newPath);
  // What the user's original was when it was unpacked; archives inside an
  // archive are velm's own.
  FileIdentity unpacked;
  const bool known = st.nestDepth == 0 && GetFileIdentity(archivePath, &unpacked) == 0;

  if (UnpackArchive(run, archivePath, unpackProgram, unpackTemplate)) {
    st.archiveResult = ArchiveResult::corrupt;
  }
  if (st.archiveResult == ArchiveResult::ok) DecodeMemberNames(run);
  if (st.archiveResult == ArchiveResult::ok) RemoveSubdirectories(run);
  if (st.archiveResult == ArchiveResult::ok) {
    CheckAttributes(run);
    if (s.convertNested && st.nestDepth == 0) {
      NestedWalkOrFail(run, archivePath, workPath);
    } else if (s.convertNested) {
      NestedWalk(run);
    }
  }
  if (st.archiveResult == ArchiveResult::ok) {
    if (RunHook(run, s.midHook, archivePath) != 0) {
      ReportError(run.report,
                  archivePath + " returned an error code of " + DecimalText(run.child.lastExitCode),
                  false);
    }
    if (!s.testOnly) {
      const std::string tempPath = TempArchiveName(newPath, run.worker.slot);
      // Packers add to an existing archive: a leftover would bring stale files in.
      if (const int rc = DeleteFile(tempPath); rc != 0) {
        ReportError(run.report, "Unable to delete " + tempPath + ", DOS error " + DecimalText(rc),
                    false);
        st.archiveResult = ArchiveResult::createFailed;
      } else if (PackArchive(run, tempPath)) {
        st.archiveResult = ArchiveResult::createFailed;
      } else if (s.verifyPacked) {
        std::string problem;
        if (!VerifyPackedArchive(run, tempPath, &problem)) {
          ReportError(run.report, "Verification of " + tempPath + " failed: " + problem, false);
          st.archiveResult = ArchiveResult::createFailed;
        }
      }
    }
  }
  EmptyWorkDirectory(run, stamp);
  // Also without /B: whatever a child left behind must not keep the work
  // subdirectory from being removed.
  DropSubdirectories(run);
  ChangeDirectoryOrFail(returnDir);
  ReplaceArchive(run, archivePath, stamp, known ? &unpacked : nullptr);
  RemoveWorkDirectory(run, workPath);
}

std::string WorkName(int slot) {
  return slot == 0 ? kWorkName : "Z" + std::to_string(slot) + ".I_P";
}

bool IsWorkName(const std::string& name) {
  if (name == kWorkName) return true;
  const size_t dot = name.find('.');
  return name.size() > 5 && name[0] == 'Z' && dot != std::string::npos && dot > 1 &&
         name.substr(dot) == ".I_P" &&
         name.find_first_not_of("0123456789", 1) == dot;
}

std::string MakeWorkDirectory(Run& run, const std::string& name) {
  const std::string workPath = AbsolutePath(name);
  if (MakeMarkedDirectory(workPath) != 0) return {};
  run.workDirectories.push_back(workPath);
  ChangeDirectoryOrFail(name);
  return workPath;
}

void RemoveWorkDirectory(Run& run, const std::string& workPath) {
  if (const int rc = RemoveMarkedDirectory(workPath); rc != 0) {
    VELM_RUN_ERROR(rc, "removing " + workPath);
  }
  run.workDirectories.pop_back();
}
