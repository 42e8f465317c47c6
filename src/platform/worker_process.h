#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// An in-memory file that a worker process writes and this process reads
/// once the worker is done: nothing of a worker reaches the terminal or a
/// shared file while it runs.
class Capture {
 public:
  /// A new, empty capture; throws RunError when the system has none to give.
  Capture();
  ~Capture();
  Capture(Capture&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Capture& operator=(Capture&&) = delete;
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  int Descriptor() const { return fd_; }
  /// Everything written so far from byte `from` on.
  std::string Contents(size_t from = 0) const;
  /// Adds `text` (in a worker); false when it could not be written whole.
  [[nodiscard]] bool Write(std::string_view text) const;

 private:
  int fd_ = -1;
};

/// How a worker process ended.
struct WorkerEnd {
  bool exited = false;  ///< it returned; else a signal ended it
  int code = 0;         ///< its exit code, or the signal's number
};

/// A forked copy of this process running one function to its end.
class WorkerProcess {
 public:
  WorkerProcess() = default;
  ~WorkerProcess();
  WorkerProcess(WorkerProcess&& other) noexcept;
  WorkerProcess& operator=(WorkerProcess&& other) noexcept;
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  /// Runs `body` in a copy of this process, which ends with the code body
  /// returns and no other clean-up of this process's (no destructor, no
  /// exit handler runs there). The copy holds no descriptor of this
  /// process's but 0, 1, 2 and `keep`: a lock of this process's (flock
  /// belongs to the open file) is free once this process lets it go, and
  /// another worker's files are not the copy's. The copy is stopped with
  /// SIGTERM when this process dies. 0, or the DOS error number when no
  /// copy could be made.
  int Start(const std::function<int()>& body, const std::vector<int>& keep = {});
  /// Asks the worker to stop (SIGTERM), as a second Ctrl-C would.
  void Stop() const;
  /// Collects its end when it has ended; false while it runs.
  bool Ended(WorkerEnd* end);
  /// Waits for its end.
  WorkerEnd Wait();
  bool Running() const { return pid_ > 0; }
  /// Readable when the worker has ended (for WaitForAnyWorker).
  int EndDescriptor() const { return endFd_; }

 private:
  void Release();
  int pid_ = -1;
  int endFd_ = -1;
};

/// Waits at most `milliseconds` for any of `workers` to end; true when one has.
bool WaitForAnyWorker(const std::vector<const WorkerProcess*>& workers, int milliseconds);

/// Sends this process's standard output and standard error to `fd` (in a
/// worker, its capture).
void SendOutputTo(int fd);

/// Processors this process may run on; at least 1.
int ProcessorCount();
