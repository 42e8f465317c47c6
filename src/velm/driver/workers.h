#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dir_lock.h"
#include "platform/dir_search.h"
#include "platform/shared_lock.h"
#include "platform/worker_process.h"
#include "velm/driver/archive_context.h"
#include "velm/run.h"

/// Converts the top-level archives of a run in worker processes, up to
/// `jobs` at once. Each worker is a copy of velm made for one archive: it
/// converts it (nested archives, hooks and all) as a run of one archive
/// would, with its screen, log, VELMJSON and FILES.FIX lines captured. When
/// it ends, its text is shown and written whole, and its counters are added
/// here, so that the screen, the files and the summary stay in one place.
class WorkerPool {
 public:
  WorkerPool(Run& run, int jobs);
  /// On an early end (a signal, an error): stops every worker, waits for
  /// each to clean up after itself, and shows what they wrote.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Hands one archive to a worker once a worker is free and no archive in
  /// flight shares a name with it; the walk's handler.
  void Convert(const WalkLevel& level, const FoundArchive& found);
  /// Waits for the archives of `dir` still in flight (before it is listed
  /// again: the walk sees what they made, as one worker would).
  void WaitForDirectory(const std::string& dir);
  /// Waits for every worker; a worker's fatal end ends the run with its code.
  void Finish();

 private:
  struct InFlight;
  struct LockedDirectory {
    DirectoryLock lock;
    DirectoryLockState state = DirectoryLockState::notTaken;
    std::string failure;  ///< why it could not be taken
    int archives = 0;
  };

  bool Shares(const std::vector<std::string>& names) const;
  /// Waits until at least one worker has ended and takes in each that has.
  void WaitForOne();
  void TakeIn(InFlight& job, const WorkerEnd& end);
  /// What the worker process of `job` runs: its archive's conversion with the
  /// run's files handed over; the worker's exit code.
  int RunInWorker(InFlight& job, DirectoryLockState lock, const WalkLevel& level,
                  const FoundArchive& found);
  DirectoryLockState LockFor(const std::string& dir);
  void Unlock(const std::string& dir);
  void StopAll();
  void ShowWorkers();

  Run& run_;
  const int jobs_;
  SharedLock listLock_;
  std::vector<std::unique_ptr<InFlight>> inFlight_;
  std::vector<bool> slotsTaken_;
  std::map<std::string, LockedDirectory> locks_;
  ExitCode endCode_ = ExitCode::ok;  ///< the exit code of the first worker that ended the run
};
