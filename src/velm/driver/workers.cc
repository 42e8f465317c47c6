#include "velm/driver/workers.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/files.h"
#include "platform/lines.h"
#include "platform/run_error.h"
#include "platform/signals.h"
#include "ui/screen.h"
#include "velm/driver/archive_report.h"
#include "velm/driver/worker_report.h"
#include "velm/programs/catalogue.h"
#include "velm/programs/runner.h"
#include "velm/work/archive_names.h"

namespace {

// How often a wait looks at the keyboard and the clock.
constexpr int kWatchMilliseconds = 200;

std::string DirectoryOf(const std::string& dir) {
  std::string absolute = dir.empty() ? CurrentDirectory() : AbsolutePath(dir);
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  return absolute;
}

// Packers that write the archive under a fixed scratch name beside it, which
// the next one opened truncates: arj writes ARJTEMP.$00 in the archive's
// directory, whatever its own directory is.
constexpr struct {
  std::string_view program;
  std::string_view scratch;
} kScratchNames[] = {{"arj", "ARJTEMP.$00"}};

// The names converting `path` may create, replace or delete (the archive
// first, its new name second): two archives that share one are converted one
// after the other, in the order found.
std::vector<std::string> NamesTouched(Run& run, const WalkLevel& level, const std::string& path) {
  const std::string extension =
      level.originalType ? ArchiveTypeOf(run, path) : level.target.extension;
  const std::string newPath = NewArchiveName(path, extension);
  std::vector<std::string> names = {path, newPath, FailedName(path), SpareName(newPath)};
  const ArchiveType* packer = FindArchiveType(run.settings.packers, extension);
  if (packer == nullptr) return names;
  for (const auto& [program, scratch] : kScratchNames) {
    if (FileNamePart(packer->program) == program) {
      names.push_back(JoinPath(DirectoryPart(path), std::string(scratch)));
    }
  }
  return names;
}

// Temporary archives that workers of an earlier run left in `dir` when it
// was killed: while this run holds the directory's lock and none of its
// workers converts there, none of them is anybody's.
void DropTemporaryArchives(const std::string& dir) {
  for (const DirEntry& entry : FindEntries(JoinPath(dir, "$VELMT*.*"), kAttrHidden | kAttrSystem)) {
    if (IsTemporaryName(entry.name)) (void)DeleteFile(JoinPath(dir, entry.name));
  }
}

// The run's log, VELMJSON and FILES.FIX go to the main process through the
// worker's captures. A worker that cannot have its files ends before its
// archive, and the main process ends the run: nothing it did goes unrecorded.
void HandOverFiles(Run& run, Capture& log, Capture& outcomes, Capture& fixes) {
  if (run.report.open) {
    run.report.stream = nullptr;
    if (const int error = run.report.file.WriteTo(log.Descriptor()); error != 0) {
      VELM_RUN_ERROR(error, "giving a worker the log");
    }
  }
  if (run.outcomeLog.IsOpen()) {
    if (const int error = run.outcomeLog.WriteTo(outcomes.Descriptor()); error != 0) {
      VELM_RUN_ERROR(error, "giving a worker VELMJSON");
    }
  }
  if (run.fixList.IsOpen()) {
    if (const int error = run.fixList.WriteTo(fixes.Descriptor()); error != 0) {
      VELM_RUN_ERROR(error, "giving a worker FILES.FIX");
    }
  }
}

}  // namespace

struct WorkerPool::InFlight {
  WorkerProcess process;
  int slot = 0;
  std::string path;  ///< the archive
  std::string dir;   ///< its directory, absolute
  std::vector<std::string> names;
  Capture events, childText, log, outcomes, fixes, report;
};

WorkerPool::WorkerPool(Run& run, int jobs)
    : run_(run), jobs_(std::max(jobs, 1)), slotsTaken_(static_cast<size_t>(std::max(jobs, 1))) {
  run_.worker.listLock = &listLock_;
}

WorkerPool::~WorkerPool() {
  run_.worker.listLock = nullptr;
  if (inFlight_.empty()) return;
  try {
    StopAll();
  } catch (...) {
    // Already on the way out with an error of its own.
  }
}

void WorkerPool::StopAll() {
  for (const auto& job : inFlight_) job->process.Stop();
  while (!inFlight_.empty()) {
    std::unique_ptr<InFlight> job = std::move(inFlight_.back());
    inFlight_.pop_back();
    const WorkerEnd end = job->process.Wait();
    TakeIn(*job, end);
  }
}

bool WorkerPool::Shares(const std::vector<std::string>& names) const {
  for (const auto& job : inFlight_) {
    for (const std::string& name : names) {
      if (std::find(job->names.begin(), job->names.end(), name) != job->names.end()) return true;
    }
  }
  return false;
}

void WorkerPool::Convert(const WalkLevel& level, const FoundArchive& found) {
  RunState& st = run_.state;
  const std::string archiveDir = DirectoryOf(found.dir);
  const std::string path = JoinPath(archiveDir, found.entry.name);
  // Looked up here, once: each worker starts with the answers.
  LookUpPrograms(run_, found.sfxType.empty() ? ArchiveTypeOf(run_, path) : found.sfxType);
  std::vector<std::string> names = NamesTouched(run_, level, path);
  while (static_cast<int>(inFlight_.size()) >= jobs_ || Shares(names)) WaitForOne();
  if (st.escapePressed) {
    ++run_.stats.notTakenUp;
    // Counted as taken up by the walk, it never starts: the counter says so.
    --run_.progress.started;
    ShowRunProgress(run_);
    return;
  }

  auto job = std::make_unique<InFlight>();
  job->path = path;
  job->dir = archiveDir;
  job->names = std::move(names);
  job->slot = static_cast<int>(std::find(slotsTaken_.begin(), slotsTaken_.end(), false) -
                               slotsTaken_.begin());
  const DirectoryLockState lock =
      run_.settings.testOnly ? DirectoryLockState::notTaken : LockFor(archiveDir);
  InFlight& j = *job;
  // Its captures, and the run's files, which it hands over to them first.
  std::vector<int> keep;
  for (const Capture* capture :
       {&j.events, &j.childText, &j.log, &j.outcomes, &j.fixes, &j.report}) {
    keep.push_back(capture->Descriptor());
  }
  for (const LineFile* file : {&run_.report.file, &run_.outcomeLog, &run_.fixList}) {
    if (file->IsOpen()) keep.push_back(file->Descriptor());
  }
  const int rc = j.process.Start([&]() { return RunInWorker(j, lock, level, found); }, keep);
  if (rc != 0) {
    if (!run_.settings.testOnly) Unlock(archiveDir);
    VELM_RUN_ERROR(rc, "starting a worker for " + path);
  }
  slotsTaken_[static_cast<size_t>(j.slot)] = true;
  inFlight_.push_back(std::move(job));
  ShowWorkers();
}

int WorkerPool::RunInWorker(InFlight& j, DirectoryLockState lock, const WalkLevel& level,
                            const FoundArchive& found) {
  Run& run = run_;
  run.worker.slot = j.slot;
  run.worker.inWorker = true;
  run.worker.directoryLock = lock;
  if (lock == DirectoryLockState::failed) {
    run.worker.directoryLockFailure = locks_[j.dir].failure;
  }
  run.worker.awaitDirectory = nullptr;
  // What its programs write comes back between its events; the screen of
  // its own holds only what the main process's screen does not show.
  SendOutputTo(j.childText.Descriptor());
  MemoryScreen screen;
  screen.interactive = false;
  WorkerEvents events(j.events, j.childText);
  run.screen = &screen;
  run.view = &events;
  run.report.console = &events;
  HandOverFiles(run, j.log, j.outcomes, j.fixes);
  run.stats = {};
  run.problems.clear();
  run.state.shownDirectory = j.dir;
  const size_t madeBefore = run.madeArchives.size();
  const ExitCode code = run.worker.convert(run, level, found);
  events.TakeChildText();
  const std::string& newPath = j.names[1];
  const bool made = run.madeArchives.size() > madeBefore && run.madeArchives.contains(newPath);
  // A report that cannot be written whole reads as cut: the main process
  // then ends the run as for a worker that died.
  (void)j.report.Write(EncodeWorkerReport(MakeWorkerReport(run, code, made ? newPath : "")));
  return static_cast<int>(code);
}

void WorkerPool::ShowWorkers() {
  std::vector<std::string> names;
  for (const auto& job : inFlight_) names.push_back(FileNamePart(job->path));
  run_.view->AtWork(names);
}

void WorkerPool::WaitForDirectory(const std::string& dir) {
  const std::string absolute = DirectoryOf(dir);
  auto busy = [&] {
    return std::any_of(inFlight_.begin(), inFlight_.end(),
                       [&](const auto& job) { return job->dir == absolute; });
  };
  while (busy()) WaitForOne();
}

void WorkerPool::Finish() {
  while (!inFlight_.empty()) WaitForOne();
  if (endCode_ != ExitCode::ok) throw ProgramExit{endCode_};
}

void WorkerPool::WaitForOne() {
  for (;;) {
    bool any = false;
    for (size_t i = 0; i < inFlight_.size();) {
      WorkerEnd end;
      if (!inFlight_[i]->process.Ended(&end)) {
        ++i;
        continue;
      }
      std::unique_ptr<InFlight> job = std::move(inFlight_[i]);
      inFlight_.erase(inFlight_.begin() + static_cast<std::ptrdiff_t>(i));
      TakeIn(*job, end);
      any = true;
    }
    if (any) {
      // A worker that ended the run stops the others, whose originals stay.
      if (endCode_ != ExitCode::ok) {
        StopAll();
        throw ProgramExit{endCode_};
      }
      return;
    }
    EndRunIfSignalled();
    WatchForStop(run_);
    std::vector<const WorkerProcess*> running;
    for (const auto& job : inFlight_) running.push_back(&job->process);
    WaitForAnyWorker(running, kWatchMilliseconds);
  }
}

void WorkerPool::TakeIn(InFlight& job, const WorkerEnd& end) {
  slotsTaken_[static_cast<size_t>(job.slot)] = false;
  ShowWorkers();
  TakeStopRequest(run_);
  WorkerReport report;
  const bool whole = DecodeWorkerReport(job.report.Contents(), &report);
  if (whole && report.stats.takenUp > 0) ShowHeading(run_, job.dir, 0);
  if (!ReplayWorkerEvents(job.events.Contents(), job.childText.Contents(), *run_.view)) {
    ReportWarning(run_.report,
                  "Part of what the worker converting " + job.path + " showed was lost", true);
  }
  constexpr CarriageReturn kept = CarriageReturn::kept;
  for (const std::string& line : SplitLines(job.log.Contents(), kept)) {
    LogRawLine(run_.report, line);
  }
  for (const std::string& line : SplitLines(job.outcomes.Contents(), kept)) {
    if (run_.outcomeLog.WriteLine(line) != 0) {
      VELM_RUN_ERROR(kDosWriteError, "writing VELMJSON", run_.outcomeLog.HostError());
    }
  }
  for (const std::string& line : SplitLines(job.fixes.Contents(), kept)) {
    if (run_.fixList.WriteLine(line) != 0) {
      VELM_RUN_ERROR(kDosWriteError, "writing FILES.FIX", run_.fixList.HostError());
    }
  }
  Unlock(job.dir);
  // A worker that ended the run on the way may have left its temporary
  // archive: never installed, so its original stands, and nobody else packs
  // under its name while its slot is free.
  if (!whole || report.exitCode != ExitCode::ok) {
    (void)DeleteFile(TempArchiveName(job.names[1], job.slot));
  }
  if (whole) {
    MergeWorkerReport(run_, report);
    if (report.exitCode != ExitCode::ok && endCode_ == ExitCode::ok) endCode_ = report.exitCode;
    return;
  }
  // A worker that died without its report (killed, crashed) ends the run as
  // a run-time error would; what it left is cleared by the exit clean-up.
  if (endCode_ == ExitCode::ok) endCode_ = ExitCode::runError;
  ReportError(run_.report,
              "The worker converting " + job.path + " ended " +
                  (end.exited ? "with exit code " + std::to_string(end.code)
                              : "by " + SignalName(end.code)) +
                  " before it was done",
              true);
}

DirectoryLockState WorkerPool::LockFor(const std::string& dir) {
  LockedDirectory& locked = locks_[dir];
  if (locked.archives++ > 0) return locked.state;
  switch (locked.lock.Acquire(dir)) {
    case DirectoryLock::Result::kAcquired:
      locked.state = DirectoryLockState::held;
      DropTemporaryArchives(dir);
      break;
    case DirectoryLock::Result::kBusy:
      locked.state = DirectoryLockState::busy;
      break;
    case DirectoryLock::Result::kFailed:
      locked.state = DirectoryLockState::failed;
      locked.failure = locked.lock.FailureText();
      break;
  }
  return locked.state;
}

void WorkerPool::Unlock(const std::string& dir) {
  const auto found = locks_.find(dir);
  if (found == locks_.end()) return;
  if (--found->second.archives <= 0) locks_.erase(found);
}
