#include "velm/driver/pipeline.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <utility>

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/clock.h"
#include "platform/file_facts.h"
#include "platform/files.h"
#include "platform/free_space.h"
#include "platform/run_error.h"
#include "platform/work_mark.h"
#include "velm/config/templates.h"
#include "velm/driver/archive_report.h"
#include "velm/driver/attribute_check.h"
#include "velm/driver/conversion_proof.h"
#include "velm/driver/member_names.h"
#include "velm/driver/nested_walk.h"
#include "velm/driver/replace.h"
#include "velm/driver/verify.h"
#include "velm/programs/catalogue.h"
#include "velm/programs/hooks.h"
#include "velm/programs/runner.h"
#include "velm/work/plain_name.h"
#include "velm/work/work_directory.h"

namespace {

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

// Archivers read wildcards in their arguments: they get plain names only.
// Both run in the work subdirectory.
ChildResult UnpackArchive(Run& run, const ArchiveContext& archive, const std::string& program,
                          const std::string& commandTemplate) {
  const PlainName source(run, archive.path, PlainName::Kind::kExisting);
  return RunProgram(run, program, ExpandTemplate(source.Path(), commandTemplate),
                    archive.workPath);
}

struct ChosenUnpacker {
  std::string path;  ///< as found
  std::string commandTemplate;
};

// The type's UNIXUNARC= line for an archive whose headers say it was made on
// Unix, when there is one and its program is found; else its UNARC= line.
ChosenUnpacker UnpackerFor(Run& run, const ArchiveContext& archive, const OriginalMembers& original,
                           const std::string& program, const std::string& commandTemplate) {
  if (original.status == ListStatus::ok && MadeOnUnix(original.list)) {
    const ArchiveType* unix = FindArchiveType(run.settings.unixUnpackers, archive.type);
    if (unix && UnpackerUsable(run, *unix)) {
      return {LookedUp(run, unix->line).path, unix->commandTemplate};
    }
  }
  return {program, commandTemplate};
}

// What the packer makes is private until the new archive is installed with
// its original's mode.
ChildResult PackArchive(Run& run, const ArchiveContext& archive) {
  const PlainName target(run, archive.tempPath, PlainName::Kind::kToCreate);
  return RunProgram(run, archive.target.program,
                    ExpandTemplate(target.Path(), archive.target.commandTemplate),
                    archive.workPath, ChildFiles::ownerOnly);
}

// Less room than this (or than the archive itself) left after an unpacker
// failed means it ran out of room.
constexpr int64_t kLeastRoom = 1024 * 1024;

// Why the unpacker failed, as far as velm can tell: a program stopped by
// TIMEOUT= or a signal says nothing of the archive, and an unpacker that
// leaves the disk full met a disk write error, which ends the run as every
// other one does. Only what remains is a corrupt archive.
ArchiveResult UnpackFailure(const ArchiveContext& archive, const ChildResult& child) {
  const ArchiveResult unfinished = UnfinishedResult(child);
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

// The MID= hook edits the files before packing: one that did not finish
// (TIMEOUT=, a signal) may have left them half edited, and the archive is
// left as it is. An exit code keeps its meaning: an error, and the
// conversion goes on.
void RunMidHook(Run& run, ArchiveContext& archive) {
  const HookResult end = RunHook(run, run.settings.midHook, archive.path, archive.workPath);
  if (end.unfinished != ArchiveResult::ok) {
    archive.outcome.result = end.unfinished;
    ReportError(run.report,
                FileNamePart(end.path) + " did not finish for " + archive.path +
                    ", which is left as it is",
                true);
  } else if (end.code != 0) {
    ReportError(run.report,
                archive.path + " returned an error code of " + DecimalText(end.exitCode),
                false);
  }
}

// What the steps of one conversion hand on to each other.
struct Conversion {
  const std::string& unpackProgram;
  const std::string& unpackTemplate;
  const ArchiveHandler& handleNested;
  Proof proof;
  std::optional<TemporaryArchive> temporary;
};

// At the top level in WORKDRIVE= or the start directory; inside an archive in
// the work subdirectory of the archive holding it.
void EnterWorkDirectory(Run& run, ArchiveContext& archive) {
  const bool topLevel = archive.level.depth == 0;
  const std::string workName = topLevel ? WorkName(run.settings, run.worker.slot) : kWorkName;
  const std::string workPath =
      JoinPath(topLevel ? TopWorkParent(run) : archive.directory, workName);
  archive.workPath = MakeWorkDirectory(run, workPath);
  if (!archive.workPath.empty()) return;
  // Inside an archive (a path grown too long, say) it fails that archive only.
  if (!topLevel) {
    VELM_RUN_ERROR(kDosPathNotFound, "making the work subdirectory for " + archive.path);
  }
  // A run on another host cannot be seen from here: only the user can say it is over.
  if (const std::string owner = WorkDirectoryHost(AbsolutePath(workPath)); !owner.empty()) {
    ReportError(run.report,
                AbsolutePath(workPath) + " belongs to a run on host " + owner +
                    "; once that run is over, run again with --gone=" +
                    owner.substr(0, owner.find(' ')),
                true);
  }
  ReportFatal(run.report, "Unable to create temporary subdirectory: " + workName,
              ExitCode::cannotWork);
}

// Under the user's umask: the dates and modes stored are velm's to set.
void Unpack(Run& run, ArchiveContext& archive, Conversion& conversion) {
  const ChosenUnpacker unpacker = UnpackerFor(run, archive, conversion.proof.original,
                                              conversion.unpackProgram, conversion.unpackTemplate);
  if (const ChildResult child =
          UnpackArchive(run, archive, unpacker.path, unpacker.commandTemplate);
      child.Failed()) {
    archive.outcome.result = UnpackFailure(archive, child);
  }
}

// Before anything (names decoded, subdirectories removed) changes the tree.
void CheckUnpackedTree(Run& run, ArchiveContext& archive, Conversion& conversion) {
  CheckUnpacked(run, archive, conversion.proof);
}

void DecodeNames(Run& run, ArchiveContext& archive, Conversion&) {
  DecodeMemberNames(run, archive);
}

// Every subdirectory goes unless /B is on, dot names too: anything left behind
// would keep the work subdirectory from being removed.
void RemoveSubdirectories(Run& run, ArchiveContext& archive, Conversion&) {
  if (run.settings.allowSubdirectories) return;
  if (RemoveAllSubdirectories(archive.workPath)) {
    archive.outcome.result = ArchiveResult::subdirectories;
  }
}

// Attributes cleared and names decoded are velm's own changes, and the only ones.
void CheckAttributesAndOwnChanges(Run& run, ArchiveContext& archive, Conversion& conversion) {
  CheckAttributes(run, archive);
  if (archive.outcome.result == ArchiveResult::ok) CheckOwnChanges(run, archive, conversion.proof);
}

void ConvertNested(Run& run, ArchiveContext& archive, Conversion& conversion) {
  if (!run.settings.convertNested) return;
  if (archive.level.depth == 0) {
    NestedWalkOrFail(run, archive, conversion.handleNested);
  } else {
    NestedWalk(run, archive, conversion.handleNested);
  }
  if (archive.outcome.result == ArchiveResult::ok) {
    CheckNestedChanges(run, archive, conversion.proof);
  }
}

void MidHook(Run& run, ArchiveContext& archive, Conversion& conversion) {
  RunMidHook(run, archive);
  if (archive.outcome.result == ArchiveResult::ok) NoteHookChanges(run, archive, conversion.proof);
}

// The new archive at its temporary name, proven against the tree the packer
// got; /T packs nothing.
void PackAndProve(Run& run, ArchiveContext& archive, Conversion& conversion) {
  if (archive.level.testOnly) return;
  ArchiveResult& result = archive.outcome.result;
  conversion.temporary.emplace(archive.tempPath);
  // Packers add to an existing archive: a leftover would bring stale files in.
  if (const int rc = DeleteFile(archive.tempPath); rc != 0) {
    ReportError(run.report,
                "Unable to delete " + archive.tempPath + ", DOS error " + DecimalText(rc), false);
    result = ArchiveResult::createFailed;
  } else if (const ChildResult child = PackArchive(run, archive); child.Failed()) {
    result = UnfinishedResult(child);
    if (result == ArchiveResult::ok) result = ArchiveResult::createFailed;
  } else if (!CheckPacked(run, archive, conversion.proof) && result == ArchiveResult::ok &&
             run.settings.verifyPacked) {
    // What the in-process check could not read through is unpacked again.
    std::string problem;
    if (!VerifyPackedArchive(run, archive, &problem)) {
      ReportError(run.report, "Verification of " + archive.tempPath + " failed: " + problem,
                  false);
      result = ArchiveResult::createFailed;
    }
  }
}

using Step = void (*)(Run&, ArchiveContext&, Conversion&);

// In order; the first step that fails the archive ends the list.
constexpr Step kSteps[] = {
    Unpack,        CheckUnpackedTree, DecodeNames, RemoveSubdirectories, CheckAttributesAndOwnChanges,
    ConvertNested, MidHook,           PackAndProve,
};

}  // namespace

void ConvertArchive(Run& run, ArchiveContext& archive, const std::string& unpackProgram,
                    const std::string& unpackTemplate, const ArchiveHandler& handleNested) {
  const bool topLevel = archive.level.depth == 0;
  // The first Escape key, or the first Ctrl-C, lets the archive under way
  // finish and starts no other.
  WatchForStop(run);
  if (!topLevel) ++run.stats.nested;
  uint32_t stamp = InitialStamp(run, archive.path);
  EnterWorkDirectory(run, archive);
  ShowProgressLine(run, archive);
  // What the user's original was when it was unpacked; archives inside an
  // archive are velm's own.
  FileIdentity unpacked;
  const bool known = topLevel && GetFileIdentity(archive.path, &unpacked) == 0;

  Conversion conversion{unpackProgram, unpackTemplate, handleNested,
                        ReadOriginalMembers(run, archive), {}};
  for (const Step step : kSteps) {
    if (archive.outcome.result != ArchiveResult::ok) break;
    step(run, archive, conversion);
  }
  // An archive without a single file has no latest date: it keeps its own,
  // when that can be read.
  if (EmptyWorkDirectory(run, archive.workPath, stamp)) (void)GetFileStamp(archive.path, &stamp);
  // Also without /B: whatever a child left behind must not keep the work
  // subdirectory from being removed.
  RemoveAllSubdirectories(archive.workPath);
  ReplaceArchive(run, archive, stamp, known ? &unpacked : nullptr);
  RemoveWorkDirectory(run, archive.workPath);
}
