#include "velm/driver/replace.h"

#include <vector>

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/shared_lock.h"
#include "velm/driver/archive_context.h"
#include "velm/driver/origin_mark.h"
#include "velm/work/archive_names.h"

namespace {

// Deletes a file that must go; one that stays is reported and the run goes on.
void DropFile(Run& run, const std::string& path) {
  if (const int rc = DeleteFile(path); rc != 0) {
    ReportError(run.report, "Unable to delete " + path + ", DOS error " + DecimalText(rc), true);
  }
}

constexpr size_t kCopyBufferBytes = 64 * 1024;

std::string BadDestination(const Run& run, const ArchiveContext& archive) {
  return archive.outcome.result == ArchiveResult::virusFound ? run.settings.virusDirectory
                                                             : run.settings.badDirectory;
}

// True, with the user told, when the original is no longer the file that was
// unpacked: somebody put a newer one in its place (or changed or removed it),
// and it must stay as it is.
bool OriginalChanged(Run& run, ArchiveContext& archive, const FileIdentity* unpacked) {
  if (!unpacked) return false;
  FileIdentity now;
  if (GetFileIdentity(archive.path, &now) == 0 && now == *unpacked) return false;
  ReportError(run.report,
              archive.path + " changed while it was being converted: it is left as it is", true);
  archive.outcome.result = ArchiveResult::originalChanged;
  return true;
}

void DropOriginal(Run& run, ArchiveContext& archive, const FileIdentity* unpacked) {
  if (OriginalChanged(run, archive, unpacked)) return;
  if (DropsOriginal(archive)) DropFile(run, archive.path);
}

// A good archive: the new one is put in place first and the original dropped
// after, so that a crash at any moment leaves a complete archive.
void InstallNewArchive(Run& run, ArchiveContext& archive, uint32_t stamp,
                       const FileIdentity* unpacked) {
  const std::string& newPath = archive.newPath;
  const std::string& tempPath = archive.tempPath;
  if (!IsRegularFile(tempPath)) {
    // The packer reported success but wrote nothing: the original stays.
    archive.outcome.result = ArchiveResult::createFailed;
    return;
  }
  // Stamped and marked under the temporary name, so that the archive appears
  // under its own name complete.
  if (const int rc = SetFileStamp(tempPath, stamp); rc != 0) {
    ReportError(run.report,
                "Unable to set the date of " + tempPath + ", DOS error " + DecimalText(rc), false);
  }
  const bool topLevel = archive.level.depth == 0;
  int rc = 0;
  {
    // Workers in one directory take turns at its origin list (VELM.ORG),
    // which keeps only the lines of archives that stand under their names:
    // a line is written and its archive renamed in one turn.
    const SharedLockHolder turn(topLevel ? run.worker.listLock : nullptr);
    if (topLevel) MarkOrigin(tempPath, newPath, archive.path);
    // Last before the rename: a private original never shows as a readable
    // archive, and the mark above needed write access to the file.
    rc = CopyOwnerAndMode(archive.path, tempPath);
    if (rc != 0) {
      ReportError(run.report,
                  "Unable to give " + tempPath + " the permissions of " + archive.path +
                      ", DOS error " + DecimalText(rc),
                  false);
    } else {
      rc = ReplacePath(tempPath, newPath);
      if (rc != 0) {
        ReportError(
            run.report,
            "Unable to rename " + tempPath + " to " + newPath + ", DOS error " + DecimalText(rc),
            false);
      }
    }
  }
  if (rc != 0) {
    // Best effort: a temporary archive is deleted again before every packing.
    (void)DeleteFile(tempPath);
    archive.outcome.result = ArchiveResult::createFailed;
    return;
  }
  if (newPath != archive.path) DropOriginal(run, archive, unpacked);
  if (topLevel) {
    run.madeArchives.insert(newPath);
    DeleteLeftovers(archive.path, newPath);
  }
}

// Whether an archive that ended so stays under its own name: nothing was
// wrong with it, a program just did not do its work (no scan, a time limit,
// a signal, a packer that failed or was not faithful), and the next run
// takes it up again.
bool KeepsItsOwnName(ArchiveResult result) {
  switch (result) {
    case ArchiveResult::scanFailed:
    case ArchiveResult::timedOut:
    case ArchiveResult::programStopped:
    case ArchiveResult::notFaithful:
    case ArchiveResult::createFailed:
    case ArchiveResult::unchecked:
    case ArchiveResult::chapters:
    case ArchiveResult::volume:
      return true;
    case ArchiveResult::ok:
    case ArchiveResult::corrupt:
    case ArchiveResult::unpackerMissing:
    case ArchiveResult::funnyAttributes:
    case ArchiveResult::subdirectories:
    case ArchiveResult::virusFound:
    case ArchiveResult::nestedSfxFound:
    case ArchiveResult::unknownSfx:
    case ArchiveResult::unpackerCrcFailed:
    case ArchiveResult::originalChanged:
    case ArchiveResult::nestingFailed:
    case ArchiveResult::tooManyNested:
      return false;
  }
  return false;
}

// The name of a failed original in the BAD or VIRUS directory; empty when it
// stays in its own directory (inside an archive, or without BAD=).
std::string SetAsideDirectoryPath(const Run& run, const ArchiveContext& archive) {
  const std::string destDir = BadDestination(run, archive);
  if (archive.level.depth != 0 || run.settings.badDirectory.empty() || destDir.empty()) return {};
  return JoinPath(destDir, FileNamePart(archive.path));
}

// Copies the failed archive to `destination` on another file system; the
// source goes only after a complete copy.
void CopyToBadDirectory(Run& run, const std::string& source, const std::string& destination) {
  uint32_t stamp = 0;
  const bool stamped = GetFileStamp(source, &stamp) == 0;
  File in;
  if (const int rc = in.Open(source, File::Mode::kRead); rc != 0) {
    VELM_RUN_ERROR(rc, "opening " + source);
  }
  if (FileExists(destination)) {
    ReportError(run.report, "Unable to copy file to designated drive.", true);
    return;
  }
  File out;
  if (out.Open(destination, File::Mode::kCreateNew) != 0) {
    ReportError(run.report, "Unable to copy file to designated drive.", true);
    return;
  }
  std::vector<char> buffer(kCopyBufferBytes);
  bool complete = true;
  for (;;) {
    const long got = in.Read(buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0 || out.Write(buffer.data(), static_cast<size_t>(got)) != 0) {
      complete = false;
      break;
    }
  }
  // Only read: closing it can lose nothing.
  (void)in.Close();
  if (out.Close() != 0) complete = false;
  if (!complete) {
    ReportError(run.report, "Unable to copy file to designated drive.", true);
    if (const int rc = DeletePath(destination); rc != 0) {
      ReportError(
          run.report,
          "Unable to delete the partial copy " + destination + ", DOS error " + DecimalText(rc),
          true);
    }
    return;
  }
  if (stamped) {
    if (const int rc = SetFileStamp(destination, stamp); rc != 0) {
      ReportError(run.report,
                  "Unable to set the date of " + destination + ", DOS error " + DecimalText(rc),
                  false);
    }
  }
  DropFile(run, source);
}

// A bad archive gets its failed name and, at the top level, goes to the BAD
// or VIRUS directory. It is never overwritten nor deleted. Where it now is,
// for the record; empty when it stays under its own name.
std::string SetAsideBadArchive(Run& run, const ArchiveContext& archive) {
  const std::string& archivePath = archive.path;
  const std::string failed = FailedName(archivePath);
  // Taken up again under its failed name, it has that name already.
  const bool markedBefore = failed == archivePath;
  if (!markedBefore && FileExists(failed)) {
    ReportError(run.report, archivePath + " left under its own name: " + failed + " already exists",
                false);
    return {};
  }
  if (!markedBefore) {
    if (const int rc = RenamePath(archivePath, failed); rc != 0) {
      VELM_RUN_ERROR(rc, "renaming " + archivePath + " to " + failed);
    }
  }
  const std::string destination = SetAsideDirectoryPath(run, archive);
  if (destination.empty()) return markedBefore ? std::string() : failed;
  // Best effort: a read-only mark does not stop the move, which reports its
  // own failure.
  (void)SetAttributes(failed, kAttrArchive);
  const int rc = RenamePath(failed, destination);
  if (rc == kDosNotSameDevice) CopyToBadDirectory(run, failed, destination);
  if (rc != 0 && rc != kDosNotSameDevice) {
    ReportError(run.report, "Unable to move BAD file " + archivePath + " to BAD subdirectory",
                false);
  }
  if (!FileExists(failed)) return destination;
  return markedBefore ? std::string() : failed;
}

}  // namespace

bool DropsOriginal(const ArchiveContext& archive) {
  const WalkLevel& level = archive.level;
  uint8_t attributes = 0;
  const bool readOnly =
      GetAttributes(archive.path, &attributes) == 0 && (attributes & kAttrReadOnly) != 0;
  return level.sameType || level.depth > 0 || (!readOnly && !level.keepInEffect);
}

std::string PlannedSetAside(const Run& run, const ArchiveContext& archive) {
  const std::string failed = FailedName(archive.path);
  if (FileExists(failed)) return {};
  const std::string destination = SetAsideDirectoryPath(run, archive);
  return destination.empty() ? failed : destination;
}

bool IsSetAsideDirectory(const Run& run, const std::string& path) {
  for (const std::string* dir : {&run.settings.badDirectory, &run.settings.virusDirectory}) {
    if (!dir->empty() && SameFile(path, *dir)) return true;
  }
  return false;
}

void ReplaceArchive(Run& run, ArchiveContext& archive, uint32_t stamp,
                    const FileIdentity* unpacked) {
  if (OriginalChanged(run, archive, unpacked)) {
    // Best effort: a temporary archive is deleted again before every packing.
    (void)DeleteFile(archive.tempPath);
    return;
  }
  const ArchiveResult result = archive.outcome.result;
  if (result != ArchiveResult::ok) {
    if (!KeepsItsOwnName(result)) archive.setAsideAs = SetAsideBadArchive(run, archive);
    // Best effort: a temporary archive is deleted again before every packing.
    (void)DeleteFile(archive.tempPath);
    return;
  }
  if (!archive.level.testOnly) InstallNewArchive(run, archive, stamp, unpacked);
}

void DeleteLeftovers(const std::string& archivePath, const std::string& newPath) {
  // Best effort: a failed name that stays is only an earlier copy set aside;
  // a spare that stays is only a leftover. An archive converted from its
  // failed name is the original itself, which /K keeps.
  if (FailedName(archivePath) != archivePath) (void)DeleteFile(FailedName(archivePath));
  (void)DeleteFile(SpareName(newPath));
}

