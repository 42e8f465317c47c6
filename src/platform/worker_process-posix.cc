/*
 * Forks worker copies of this process and reports how each one ended. Start flushes stdio and then
 * forks. In the child, it arranges a SIGTERM for when the parent dies, closes every descriptor
 * except 0, 1, 2 and the kept ones, runs the body and leaves through _exit. Meanwhile the parent
 * blocks on a pipe until the child has closed its end of it, which the child does after all its
 * other inherited descriptors are closed. Where the kernel offers a process descriptor,
 * WaitForAnyWorker polls it. Ended and Wait reap with waitpid and then Release the pid, so each
 * end is reported once. Capture gives a worker an anonymous file for its output, which this
 * process reads back by offset.
 */
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/faults.h"
#include "platform/run_error.h"
#include "platform/signals.h"
#include "platform/worker_process.h"

namespace {

// Exit code of a worker whose body throws.
constexpr int kWorkerFailureCode = 7;

// A signal's end becomes {false, signal}, e.g. {false, 15} for SIGTERM; a normal exit becomes
// {true, exit code}.
WorkerEnd EndFromStatus(int status) {
  if (WIFSIGNALED(status)) return {false, WTERMSIG(status)};
  return {true, WEXITSTATUS(status)};
}

// Readable once the process has ended, so that a wait can also watch the
// keyboard and the clock; -1 where the kernel has no process descriptors.
int OpenEndDescriptor(int pid) {
#ifdef SYS_pidfd_open
  // On failure pidfd_open gives -1 (ENOSYS where the call number exists but the kernel lacks it),
  // and callers then fall back to timed looks.
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Closes the descriptors `first` to `last`.
void CloseRange(unsigned first, unsigned last) {
  // An empty range closes nothing; close_range would reject it.
  if (first > last) return;
#ifdef SYS_close_range
  // One call closes the whole range, numbers not open included; on failure the listing below is
  // used.
  if (syscall(SYS_close_range, first, last, 0) == 0) return;
#endif
  // Kernels before 5.9: those that are open, as the process's table lists them.
  DIR* table = opendir("/proc/self/fd");
  if (!table) return;
  std::vector<int> open;
  // Names like "." and ".." fail the number check because end stays at the name's start; the
  // listing's own descriptor is skipped so it survives until closedir.
  while (const dirent* entry = readdir(table)) {
    char* end = nullptr;
    const unsigned long fd = std::strtoul(entry->d_name, &end, 10);
    if (*end == '\0' && end != entry->d_name && fd >= first && fd <= last &&
        static_cast<int>(fd) != dirfd(table)) {
      open.push_back(static_cast<int>(fd));
    }
  }
  closedir(table);
  // Closing only after closedir keeps the table unchanged while it is read.
  for (const int fd : open) close(fd);
}

// Closes every descriptor but standard input, output and error and `keep`.
void CloseAllBut(std::vector<int> keep) {
  keep.push_back(STDIN_FILENO);
  keep.push_back(STDOUT_FILENO);
  keep.push_back(STDERR_FILENO);
  // Sorted, the kept numbers leave gaps that one pass closes. Example: keep {5} becomes {0,1,2,5},
  // which closes 3–4 and then 6 up to ~0U. Negative and repeated numbers are skipped.
  std::sort(keep.begin(), keep.end());
  unsigned next = 0;
  for (const int fd : keep) {
    if (fd < 0 || static_cast<unsigned>(fd) < next) continue;
    if (static_cast<unsigned>(fd) > next) CloseRange(next, static_cast<unsigned>(fd) - 1);
    next = static_cast<unsigned>(fd) + 1;
  }
  CloseRange(next, ~0U);
}

}  // namespace

Capture::Capture() {
  // memfd_create gives a file with no name on disk; the /tmp fallback is unlinked at once, so only
  // the descriptor reaches it.
  fd_ = memfd_create("velm-worker", MFD_CLOEXEC);
  if (fd_ < 0) {
    char name[] = "/tmp/velm-worker-XXXXXX";
    fd_ = mkostemp(name, O_CLOEXEC);
    if (fd_ >= 0) unlink(name);
  }
  if (fd_ < 0) VELM_RUN_ERROR(DosErrorFromErrno(errno), "making a capture file for a worker");
}

Capture::~Capture() {
  if (fd_ >= 0) close(fd_);
}

std::string Capture::Contents(size_t from) const {
  std::string text;
  char buffer[16384];
  for (auto at = static_cast<off_t>(from);;) {
    // pread leaves the shared file offset alone, so reading does not move where a worker's writes
    // land; a `from` past the end gives empty.
    const ssize_t got = pread(fd_, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    at += got;
  }
  return text;
}

bool Capture::Write(std::string_view text) const {
  while (!text.empty()) {
    // Short writes are resumed from where they stopped; EINTR retries; 0 or any other error fails.
    const ssize_t put = write(fd_, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

WorkerProcess::~WorkerProcess() {
  // A worker still running is sent SIGTERM and reaped, so no unreaped child is left behind.
  if (pid_ > 0) {
    Stop();
    Wait();
  }
  Release();
}

WorkerProcess::WorkerProcess(WorkerProcess&& other) noexcept
    : pid_(other.pid_), endFd_(other.endFd_) {
  other.pid_ = -1;
  other.endFd_ = -1;
}

WorkerProcess& WorkerProcess::operator=(WorkerProcess&& other) noexcept {
  if (this != &other) {
    // The worker this object already holds is stopped and reaped before it takes `other`'s.
    if (pid_ > 0) {
      Stop();
      Wait();
    }
    Release();
    pid_ = other.pid_;
    endFd_ = other.endFd_;
    other.pid_ = -1;
    other.endFd_ = -1;
  }
  return *this;
}

// Only forgets the pid and closes the end descriptor; callers reap first.
void WorkerProcess::Release() {
  if (endFd_ >= 0) close(endFd_);
  endFd_ = -1;
  pid_ = -1;
}

int WorkerProcess::Start(const std::function<int()>& body, const std::vector<int>& keep) {
  // An injected fault returns as a failed fork with that errno would.
  if (const int fault = InjectedFault("StartWorker")) return DosErrorFromErrno(fault);
  // Whatever stdio holds would otherwise be written twice.
  std::fflush(nullptr);
  // Until the copy has closed what is not its own it still holds this
  // process's locks: it closes this pipe's end last, and Start waits for that.
  int closed[2];
  if (pipe2(closed, O_CLOEXEC) != 0) return DosErrorFromErrno(errno);
  // Taken before fork so the child can tell whether its parent died before the death signal was
  // armed.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(closed[0]);
    close(closed[1]);
    return DosErrorFromErrno(error);
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // PR_SET_PDEATHSIG covers only a death after the call; a parent already gone means the child
    // was reparented, so it exits as SIGTERM would make it do (128 + 15 = 143).
    if (getppid() != parent) _exit(128 + SIGTERM);
    std::vector<int> own = keep;
    // The pipe's end survives CloseAllBut and is closed last: its closing tells Start that no
    // inherited descriptor, and so no flock, remains.
    own.push_back(closed[1]);
    CloseAllBut(own);
    close(closed[1]);
    // The terminal is the main process's: a worker never restores it.
    SetEmergencyAction(nullptr);
    SetStopActions(nullptr, nullptr);
    int code = kWorkerFailureCode;
    try {
      code = body();
    } catch (...) {
      code = kWorkerFailureCode;
    }
    // _exit runs no exit handlers, so buffered output is flushed here by hand.
    std::fflush(nullptr);
    _exit(code);
  }
  // The parent's own write end must go, or the read below would never see end of file.
  close(closed[1]);
  char none;
  ssize_t got;
  do {
    // No byte is ever sent: the read returns 0 once the child closes its end or exits.
    got = read(closed[0], &none, 1);
  } while (got < 0 && errno == EINTR);
  close(closed[0]);
  pid_ = pid;
  // May be -1; WaitForAnyWorker then falls back to short waits.
  endFd_ = OpenEndDescriptor(pid);
  return 0;
}

void WorkerProcess::Stop() const {
  // Only signals; Ended or Wait still has to reap.
  if (pid_ > 0) kill(pid_, SIGTERM);
}

bool WorkerProcess::Ended(WorkerEnd* end) {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t got;
  do {
    // WNOHANG gives 0 while the worker runs.
    got = waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  *end = got == pid_ ? EndFromStatus(status) : WorkerEnd{false, SIGKILL};
  Release();
  return true;
}

WorkerEnd WorkerProcess::Wait() {
  if (pid_ <= 0) return {};
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  // As in Ended, an error counts as a SIGKILL end.
  const WorkerEnd end = got == pid_ ? EndFromStatus(status) : WorkerEnd{false, SIGKILL};
  Release();
  return end;
}

bool WaitForAnyWorker(const std::vector<const WorkerProcess*>& workers, int milliseconds) {
  std::vector<pollfd> fds;
  bool everyOneWatched = true;
  for (const WorkerProcess* worker : workers) {
    if (worker->EndDescriptor() < 0) {
      everyOneWatched = false;
      continue;
    }
    fds.push_back({worker->EndDescriptor(), POLLIN, 0});
  }
  // Without process descriptors, a short nap between looks.
  const int wait = everyOneWatched ? milliseconds : std::min(milliseconds, 10);
  const int ready = poll(fds.data(), fds.size(), wait);
  // No workers and all watched: poll just sleeps and the result is false; a poll error also gives
  // false.
  return ready > 0 || !everyOneWatched;
}

void SendOutputTo(int fd) {
  // Buffered text goes to the old destination before the switch; after dup2, 1 and 2 share one
  // file offset, so their output interleaves in write order.
  std::fflush(nullptr);
  dup2(fd, STDOUT_FILENO);
  dup2(fd, STDERR_FILENO);
}

int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Affinity counts only the processors this process may use, e.g. fewer under taskset; then the
  // online count, then 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}
