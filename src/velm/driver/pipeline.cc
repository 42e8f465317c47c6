#include "velm/driver/pipeline.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <utility>

#include "common/report/messages.h"
#include "common/text/escaped_line.h"
#include "common/text/text.h"
#include "platform/clear_tree.h"
#include "platform/clock.h"
#include "platform/dir_search.h"
#include "platform/file_facts.h"
#include "platform/files.h"
#include "platform/free_space.h"
#include "platform/run_error.h"
#include "platform/signals.h"
#include "platform/stack.h"
#include "platform/work_mark.h"
#include "ui/screen.h"
#include "velm/config/settings.h"
#include "velm/driver/archive_context.h"
#include "velm/driver/attribute_check.h"
#include "velm/driver/conversion_proof.h"
#include "velm/driver/handle_archive.h"
#include "velm/driver/member_names.h"
#include "velm/driver/plain_name.h"
#include "velm/driver/replace.h"
#include "velm/driver/verify.h"
#include "velm/driver/walk.h"
#include "velm/programs/hooks.h"
#include "velm/programs/lookup.h"
#include "velm/programs/runner.h"
#include "velm/programs/templates.h"

namespace {

constexpr int kArrowColumn = 22;
constexpr int kOutcomeColumn = 42;
constexpr uint8_t kEveryKind = kAttrHidden | kAttrSystem | kAttrDirectory;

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

std::string PathFromStart(const Run& run, const std::string& path) {
  const std::string start = run.state.startDirectory + "/";
  if (start.size() > 1 && path.rfind(start, 0) == 0) return path.substr(start.size());
  return path;
}

std::string SetAsideText(const Run& run, const std::string& path, const std::string& now) {
  if (DirectoryPart(now) == DirectoryPart(path)) return "kept as " + EscapedLine(FileNamePart(now));
  return "moved to " + EscapedLine(PathFromStart(run, now));
}

void ShowProgressLine(Run& run, const ArchiveContext& archive) {
  Screen& screen = *run.screen;
  const int depth = archive.level.depth;
  const std::string sfxMark = archive.sfxType.empty() ? "" : "(" + archive.sfxType + ")";
  const int nameColumns = kArrowColumn - 4 - static_cast<int>(sfxMark.size());
  const bool placed = depth == 0 && run.state.placeInLines;
  const std::string name = placed ? PathFromStart(run, archive.path) : archive.name;
  // A line end in a name must not end the line on a transcript.
  ShowProgress(run, depth, "  " + screen.ShownName(EscapedLine(name), nameColumns));
  screen.Write(sfxMark);
  screen.GotoXY(kArrowColumn, screen.WhereY());
  ShowProgress(run, depth, "==>  ");
  const int newColumns = kOutcomeColumn - kArrowColumn - 6;
  ShowProgress(run, depth,
               archive.level.testOnly
                   ? "<TESTING>"
                   : screen.ShownName(EscapedLine(FileNamePart(archive.newPath)), newColumns));
  screen.GotoXY(kOutcomeColumn, screen.WhereY());
}

namespace {

// Symbolic links read as system files, never as directories, so this only
// ever enters real subdirectories.
void ClearSubdirectory(const std::string& path) {
  // The removal that follows reports what keeps the directory.
  (void)SetAttributes(path, kAttrArchive);
  // An archive may bring a directory that its owner cannot enter or list.
  (void)OpenUpDirectory(path);
  ClearTreeOrFail(path);
  if (const int rc = RemoveDirectory(path); rc != 0) VELM_RUN_ERROR(rc, "removing " + path);
}

// True when any subdirectory of `dir` was removed.
bool RemoveAllSubdirectories(const std::string& dir) {
  bool any = false;
  for (const DirEntry& entry : ListEntries(JoinPath(dir, "*.*"), kEveryKind)) {
    if (!(entry.attributes & kAttrDirectory)) continue;
    ClearSubdirectory(JoinPath(dir, entry.name));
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
// Both run in the work subdirectory.
bool UnpackArchive(Run& run, const ArchiveContext& archive, const std::string& program,
                   const std::string& commandTemplate, bool* timedOut) {
  const PlainName source(run, archive.path, PlainName::Kind::kExisting);
  return RunProgram(run, program, ExpandTemplate(source.Path(), commandTemplate), timedOut,
                    archive.workPath);
}

// The type's UNIXUNARC= line for an archive whose headers say it was made on
// Unix, when there is one and its program is found; else its UNARC= line.
ArchiveType UnpackerFor(Run& run, const ArchiveContext& archive, const OriginalMembers& original,
                        const std::string& program, const std::string& commandTemplate) {
  ArchiveType chosen;
  chosen.program = program;
  chosen.commandTemplate = commandTemplate;
  if (original.status != ListStatus::ok || !MadeOnUnix(original.list)) return chosen;
  ArchiveType* unix = FindArchiveType(run.settings.unixUnpackers, archive.type);
  if (!unix) return chosen;
  if (unix->status == ProgramStatus::notLookedUp) {
    const std::string configured = unix->program;
    unix->status = FindProgram(run, unix->program, "VELM", true, unix->program);
    if (unix->status == ProgramStatus::notFound) {
      ReportError(run.report, configured + " not found", true);
    }
  }
  return unix->status == ProgramStatus::found ? *unix : chosen;
}

bool PackArchive(Run& run, const ArchiveContext& archive, bool* timedOut) {
  const PlainName target(run, archive.tempPath, PlainName::Kind::kToCreate);
  return RunProgram(run, archive.target.program,
                    ExpandTemplate(target.Path(), archive.target.commandTemplate), timedOut,
                    archive.workPath);
}

// Less room than this (or than the archive itself) left after an unpacker
// failed means it ran out of room.
constexpr int64_t kLeastRoom = 1024 * 1024;

// Why the unpacker failed, as far as velm can tell: a program stopped by
// TIMEOUT= or a signal says nothing of the archive, and an unpacker that
// leaves the disk full met a disk write error, which ends the run as every
// other one does. Only what remains is a corrupt archive.
ArchiveResult UnpackFailure(Run& run, const ArchiveContext& archive, bool timedOut) {
  const ArchiveResult unfinished = UnfinishedResult(run, timedOut);
  if (unfinished != ArchiveResult::ok) return unfinished;
  const int64_t room = FreeBytes(archive.workPath);
  if (room >= 0 && room < std::max(archive.size, kLeastRoom)) {
    VELM_RUN_ERROR(kDosWriteError,
                   "unpacking " + archive.path + ": the disk of " + archive.workPath + " is full",
                   ENOSPC);
  }
  return ArchiveResult::corrupt;
}

// The temporary archive goes on every way out between packing and its
// installation (a second Ctrl-C, a signal, a run-time error): nothing is left
// beside the originals. On the normal way it has been renamed or deleted.
class TemporaryArchive {
 public:
  explicit TemporaryArchive(std::string path) : path_(std::move(path)) {}
  TemporaryArchive(const TemporaryArchive&) = delete;
  TemporaryArchive& operator=(const TemporaryArchive&) = delete;
  ~TemporaryArchive() {
    if (std::uncaught_exceptions() == exceptions_) return;
    // Best effort, and never a second exception while one is under way: the
    // next packing into the name deletes it first.
    try {
      (void)DeleteFile(path_);
    } catch (...) {
    }
  }

 private:
  const std::string path_;
  const int exceptions_ = std::uncaught_exceptions();
};

// The heading shown last belongs to the screen: a nested walk shows its own
// and the archive holding it gets its heading back on every way out.
class NestedHeading {
 public:
  explicit NestedHeading(Run& run) : run_(run), shown_(run.state.shownDirectory) {}
  NestedHeading(const NestedHeading&) = delete;
  NestedHeading& operator=(const NestedHeading&) = delete;
  ~NestedHeading() { run_.state.shownDirectory = shown_; }

 private:
  Run& run_;
  const std::string shown_;
};

// Each level of nesting takes a few kilobytes of stack; this much is kept for
// the conversion at the deepest level and for the way back.
constexpr size_t kStackReserve = 512 * 1024;
constexpr int kStackOverflowError = 202;

// The archives inside `archive`, each converted with a context of its own at
// the level below; the first failure among them is `archive`'s.
void NestedWalk(Run& run, ArchiveContext& archive) {
  Screen& screen = *run.screen;
  const WalkLevel level = NestedLevel(run, archive);
  if (StackRoom() < kStackReserve) {
    VELM_RUN_ERROR(kStackOverflowError,
                   "nesting too deep for the stack at level " + std::to_string(level.depth));
  }
  {
    NestedWindow window(screen);
    screen.WriteLine();
    const NestedHeading heading(run);
    ArchiveOutcome inside =
        WalkAllTypes(run, level, JoinPath(archive.workPath, "*.*"), HandleArchive);
    if (inside.result != ArchiveResult::ok) archive.outcome = std::move(inside);
  }
  if (archive.outcome.result == ArchiveResult::ok && run.settings.virusScan) {
    archive.outcome.result = ScanForViruses(run, archive.workPath);
  }
}

// The archives inside a top-level archive. A run-time error anywhere inside
// (a path too long, a directory that cannot be entered, a disk error at
// depth) fails this archive only: what the nested conversions left in its
// work subdirectory is cleared away, by names relative to each directory so
// that any depth can be cleared, and the run goes on with the next archive.
void NestedWalkOrFail(Run& run, ArchiveContext& archive) {
  const size_t madeBefore = run.workDirectories.size();
  try {
    NestedWalk(run, archive);
  } catch (const RunError& error) {
    archive.outcome.result = ArchiveResult::nestingFailed;
    ClearTreeOrFail(archive.workPath);
    run.workDirectories.resize(madeBefore);
    ReportError(run.report,
                "Unable to convert the archives inside " + archive.path + ": " + error.what(),
                true);
  }
}

// The MID= hook edits the files before packing: one that did not finish
// (TIMEOUT=, a signal) may have left them half edited, and the archive is
// left as it is. An exit code keeps its meaning: an error, and the
// conversion goes on.
void RunMidHook(Run& run, ArchiveContext& archive) {
  ArchiveResult unfinished = ArchiveResult::ok;
  const uint8_t code =
      RunHook(run, run.settings.midHook, archive.path, archive.workPath, &unfinished);
  if (unfinished != ArchiveResult::ok) {
    archive.outcome.result = unfinished;
    ReportError(run.report,
                FileNamePart(run.settings.midHook.program) + " did not finish for " + archive.path +
                    ", which is left as it is",
                true);
  } else if (code != 0) {
    ReportError(run.report,
                archive.path + " returned an error code of " + DecimalText(run.child.lastExitCode),
                false);
  }
}

}  // namespace

void ShowProgress(Run& run, int depth, const std::string& text) {
  Screen& screen = *run.screen;
  if (depth == 0) screen.HighVideo();
  screen.Write(text);
  screen.LowVideo();
}

void ClearTreeOrFail(const std::string& dir) {
  std::string failed;
  if (const int rc = ClearTree(dir, &failed); rc != 0) {
    VELM_RUN_ERROR(rc, "clearing " + JoinPath(dir, failed));
  }
}

void RemoveSubdirectories(Run& run, ArchiveContext& archive) {
  if (run.settings.allowSubdirectories) return;
  // Every subdirectory goes, dot names too: anything left behind would keep
  // the work subdirectory from being removed.
  if (RemoveAllSubdirectories(archive.workPath)) {
    archive.outcome.result = ArchiveResult::subdirectories;
  }
}

void DropSubdirectories(const std::string& dir) { RemoveAllSubdirectories(dir); }

void EmptyWorkDirectory(Run& run, const std::string& dir, uint32_t& stamp) {
  const bool latest = run.settings.dateStamp == DateStampMode::latest;
  for (const DirEntry& entry : ListEntries(JoinPath(dir, "*.*"), kAttrHidden | kAttrSystem)) {
    if (entry.attributes & kAttrDirectory) continue;
    if (latest && static_cast<int32_t>(entry.stamp) > static_cast<int32_t>(stamp)) {
      stamp = entry.stamp;
    }
    // A file that stays keeps the work subdirectory from being removed, and
    // that removal ends the run as a run-time error.
    (void)DeleteFile(JoinPath(dir, entry.name));
  }
}

void ConvertArchive(Run& run, ArchiveContext& archive, const std::string& unpackProgram,
                    const std::string& unpackTemplate) {
  const Settings& s = run.settings;
  const bool topLevel = archive.level.depth == 0;
  ArchiveResult& result = archive.outcome.result;
  CheckEscape(run);
  if (!topLevel) ++run.stats.nested;
  uint32_t stamp = InitialStamp(run, archive.path);
  // At the top level in WORKDRIVE= or the start directory; inside an archive
  // in the work subdirectory of the archive holding it.
  const std::string& start = run.state.startDirectory;
  const std::string workParent = !topLevel                   ? archive.directory
                                 : s.workDirectory.empty()   ? start
                                 : s.workDirectory[0] == '/' ? s.workDirectory
                                                             : JoinPath(start, s.workDirectory);
  const std::string workName = topLevel ? WorkName(s, run.worker.slot) : kWorkName;
  const std::string workPath = JoinPath(workParent, workName);
  archive.workPath = MakeWorkDirectory(run, workPath);
  if (archive.workPath.empty()) {
    // Inside an archive (a path grown too long, say) it fails that archive only.
    if (!topLevel) {
      VELM_RUN_ERROR(kDosPathNotFound, "making the work subdirectory for " + archive.path);
    }
    // A run on another host cannot be seen from here: only the user can say it is over.
    if (const std::string owner = WorkDirectoryHost(AbsolutePath(workPath)); !owner.empty()) {
      ReportError(
          run.report,
          AbsolutePath(workPath) + " belongs to a run on host " + owner +
              "; once that run is over, run again with --gone=" + owner.substr(0, owner.find(' ')),
          true);
    }
    ReportFatal(run.report, "Unable to create temporary subdirectory: " + workName,
                ExitCode::cannotWork);
  }
  ShowProgressLine(run, archive);
  // What the user's original was when it was unpacked; archives inside an
  // archive are velm's own.
  FileIdentity unpacked;
  const bool known = topLevel && GetFileIdentity(archive.path, &unpacked) == 0;

  const OriginalMembers original = ReadOriginalMembers(run, archive);
  if (result == ArchiveResult::ok) {
    const ArchiveType unpacker = UnpackerFor(run, archive, original, unpackProgram, unpackTemplate);
    // Members keep the permission bits stored for them, whatever the umask;
    // those of an archive that stores none get the user's umask as ever.
    std::optional<ChildModesKept> modes;
    if (original.status == ListStatus::ok && MadeOnUnix(original.list)) modes.emplace();
    if (bool timedOut = false;
        UnpackArchive(run, archive, unpacker.program, unpacker.commandTemplate, &timedOut)) {
      result = UnpackFailure(run, archive, timedOut);
    }
  }
  // Before anything (names decoded, subdirectories removed) changes the tree.
  if (result == ArchiveResult::ok) CheckUnpacked(run, archive, original);
  if (result == ArchiveResult::ok) DecodeMemberNames(run, archive);
  if (result == ArchiveResult::ok) RemoveSubdirectories(run, archive);
  if (result == ArchiveResult::ok) {
    CheckAttributes(run, archive);
    if (s.convertNested && topLevel) {
      NestedWalkOrFail(run, archive);
    } else if (s.convertNested) {
      NestedWalk(run, archive);
    }
  }
  if (result == ArchiveResult::ok) RunMidHook(run, archive);
  std::optional<TemporaryArchive> temporary;
  if (result == ArchiveResult::ok) {
    if (!archive.level.testOnly) {
      temporary.emplace(archive.tempPath);
      bool timedOut = false;
      // Packers add to an existing archive: a leftover would bring stale files in.
      if (const int rc = DeleteFile(archive.tempPath); rc != 0) {
        ReportError(run.report,
                    "Unable to delete " + archive.tempPath + ", DOS error " + DecimalText(rc),
                    false);
        result = ArchiveResult::createFailed;
      } else if (PackArchive(run, archive, &timedOut)) {
        result = UnfinishedResult(run, timedOut);
        if (result == ArchiveResult::ok) result = ArchiveResult::createFailed;
      } else if (!CheckPacked(run, archive) && result == ArchiveResult::ok && s.verifyPacked) {
        // What the in-process check could not read through is unpacked again.
        std::string problem;
        if (!VerifyPackedArchive(run, archive, &problem)) {
          ReportError(run.report, "Verification of " + archive.tempPath + " failed: " + problem,
                      false);
          result = ArchiveResult::createFailed;
        }
      }
    }
  }
  EmptyWorkDirectory(run, archive.workPath, stamp);
  // Also without /B: whatever a child left behind must not keep the work
  // subdirectory from being removed.
  DropSubdirectories(archive.workPath);
  ReplaceArchive(run, archive, stamp, known ? &unpacked : nullptr);
  RemoveWorkDirectory(run, archive.workPath);
}

std::string WorkName(const Settings& settings, int slot) {
  const uint64_t number =
      settings.shardCount == 0 ? slot : (uint64_t{settings.shardIndex} + 1) * 100 + slot;
  return number == 0 ? kWorkName : "Z" + std::to_string(number) + ".I_P";
}

bool IsWorkName(const std::string& name) {
  if (name == kWorkName) return true;
  const size_t dot = name.find('.');
  return name.size() > 5 && name[0] == 'Z' && dot != std::string::npos && dot > 1 &&
         name.substr(dot) == ".I_P" && name.find_first_not_of("0123456789", 1) == dot;
}

std::string MakeWorkDirectory(Run& run, const std::string& path) {
  const std::string workPath = AbsolutePath(path);
  if (MakeMarkedDirectory(workPath) != 0) {
    // A run killed outright (SIGKILL, a power cut) cleaned nothing up: its
    // work subdirectory is taken over once its mark names a run that is gone.
    // Any other directory of the name stays the user's.
    if (!IsMarkedWorkDirectory(workPath) || WorkDirectoryInUse(workPath)) return {};
    ClearTreeOrFail(workPath);
    if (RemoveMarkedDirectory(workPath) != 0 || MakeMarkedDirectory(workPath) != 0) return {};
  }
  run.workDirectories.push_back(workPath);
  return workPath;
}

void RemoveWorkDirectory(Run& run, const std::string& workPath) {
  if (const int rc = RemoveMarkedDirectory(workPath); rc != 0) {
    VELM_RUN_ERROR(rc, "removing " + workPath);
  }
  run.workDirectories.pop_back();
}
