#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <utility>

#include "platform/faults.h"
#include "platform/process.h"
#include "platform/run_error.h"
#include "platform/signals.h"

extern char** environ;

namespace {

constexpr int kPollMilliseconds = 200;

std::function<void()> waitAction;
int childErrors = -1;  // descriptor for the children's standard error; -1 velm's
constexpr int kKillGraceMilliseconds = 2000;

int ExecErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
      return kDosPathNotFound;
    case EACCES:
    case EPERM:
      return kDosAccessDenied;
    case ENOMEM:
    case E2BIG:
      return kDosNotEnoughMemory;
    case ENOEXEC:
      return kDosBadFormat;
    default:
      return kDosGeneralFailure;
  }
}

long long MonotonicMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Owns a pidfd; -1 when the kernel has none, and waiting falls back to polling.
struct PidFd {
  explicit PidFd(pid_t pid) : fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
  ~PidFd() {
    if (fd >= 0) close(fd);
  }
  PidFd(const PidFd&) = delete;
  PidFd& operator=(const PidFd&) = delete;
  int fd;
};

// True when the child has ended. A child that somebody else reaped counts as
// failed (exit code 255), never as a success.
bool Reaped(pid_t pid, int* status) {
  pid_t done = waitpid(pid, status, WNOHANG);
  if (done == pid) return true;
  if (done < 0 && errno == ECHILD) {
    *status = 255 << 8;
    return true;
  }
  return false;
}

// Waits up to `milliseconds` for the child to end; true and `status` set when it did.
// Returns early (false) when a signal arrives.
bool WaitFor(pid_t pid, const PidFd& pidfd, int milliseconds, int* status) {
  if (Reaped(pid, status)) return true;
  if (pidfd.fd >= 0) {
    struct pollfd p {
      pidfd.fd, POLLIN, 0
    };
    poll(&p, 1, milliseconds);
  } else {
    struct timespec pause {
      0, static_cast<long>(std::min(milliseconds, 20)) * 1000000L
    };
    nanosleep(&pause, nullptr);
  }
  return Reaped(pid, status);
}

// TERM to the child's whole process group, KILL after a grace period.
int StopChild(pid_t pid, const PidFd& pidfd) {
  int status = 0;
  kill(-pid, SIGTERM);
  long long deadline = MonotonicMilliseconds() + kKillGraceMilliseconds;
  while (MonotonicMilliseconds() < deadline) {
    if (WaitFor(pid, pidfd, static_cast<int>(deadline - MonotonicMilliseconds()), &status)) {
      kill(-pid, SIGKILL);  // whatever the child left running in its group
      return status;
    }
  }
  kill(-pid, SIGKILL);
  while (!Reaped(pid, &status)) {
    struct timespec pause {
      0, 10000000L
    };
    nanosleep(&pause, nullptr);
  }
  return status;
}

uint16_t ReturnWord(int status) {
  if (WIFEXITED(status)) return static_cast<uint16_t>(WEXITSTATUS(status) & 0xFF);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) return 0x0100;
  return 0x0200;
}

// The spawn settings, released on every way out.
struct SpawnSetup {
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// Ignores SIGTTIN and SIGTTOU while a child is started, so that the child
// inherits them ignored: from its background group it may then set terminal
// modes and write (reads fail at once) instead of being stopped for good.
class TerminalStopsIgnored {
 public:
  TerminalStopsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTIN, &ignore, &savedIn_);
    sigaction(SIGTTOU, &ignore, &savedOut_);
  }
  ~TerminalStopsIgnored() {
    sigaction(SIGTTIN, &savedIn_, nullptr);
    sigaction(SIGTTOU, &savedOut_, nullptr);
  }
  TerminalStopsIgnored(const TerminalStopsIgnored&) = delete;
  TerminalStopsIgnored& operator=(const TerminalStopsIgnored&) = delete;

 private:
  struct sigaction savedIn_ {};
  struct sigaction savedOut_ {};
};

}  // namespace

WhileChildRuns::WhileChildRuns(std::function<void()> action) : previous_(std::move(waitAction)) {
  waitAction = std::move(action);
}

WhileChildRuns::~WhileChildRuns() { waitAction = std::move(previous_); }

ChildErrorsTo::ChildErrorsTo(int fd) : previous_(childErrors) { childErrors = fd; }

ChildErrorsTo::~ChildErrorsTo() { childErrors = previous_; }

ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& directory, bool inputRedirected, int timeoutSeconds,
                      ChildFiles files) {
  ChildOutcome outcome;
  if (int fault = InjectedFault("RunChild")) {
    outcome.execError = ExecErrorFromErrno(fault);
    outcome.hostError = fault;
    return outcome;
  }

  SpawnSetup setup;
  if (!inputRedirected) {
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (childErrors >= 0) posix_spawn_file_actions_adddup2(&setup.actions, childErrors, 2);
  // The child changes to its directory itself, between fork and exec.
  if (!directory.empty()) {
    if (const int rc = posix_spawn_file_actions_addchdir_np(&setup.actions, directory.c_str());
        rc != 0) {
      outcome.execError = ExecErrorFromErrno(rc);
      outcome.hostError = rc;
      return outcome;
    }
  }
  // The child gets a process group of its own, so a Ctrl-C at the terminal
  // reaches velm alone, which decides what happens to the child.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc;
  {
    TerminalStopsIgnored ignoreStops;
    // The child inherits the umask at the spawn; velm itself creates nothing
    // meanwhile (one thread per process).
    const bool ownerOnly = files == ChildFiles::ownerOnly;
    const mode_t umaskBefore = ownerOnly ? umask(077) : 0;
    if (ownerOnly) umask(umaskBefore | 077);
    rc =
        posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (ownerOnly) umask(umaskBefore);
  }
  if (rc != 0) {
    outcome.execError = ExecErrorFromErrno(rc);
    outcome.hostError = rc;
    return outcome;
  }

  PidFd pidfd(pid);
  // Ctrl-Z stops the child's group with velm from here on.
  SetChildGroup(pid);
  struct GroupForgotten {
    ~GroupForgotten() { SetChildGroup(0); }
  } forget;
  const int interruptsAtStart = InterruptCount();
  const long long deadline =
      timeoutSeconds > 0 ? MonotonicMilliseconds() + timeoutSeconds * 1000LL : 0;
  int status = 0;
  for (;;) {
    if (TerminationSignal() != 0 || InterruptCount() - interruptsAtStart >= 2) {
      status = StopChild(pid, pidfd);
      break;
    }
    if (deadline != 0 && MonotonicMilliseconds() >= deadline) {
      status = StopChild(pid, pidfd);
      outcome.timedOut = true;
      break;
    }
    int slice = kPollMilliseconds;
    if (deadline != 0) {
      slice = static_cast<int>(std::min<long long>(slice, deadline - MonotonicMilliseconds()));
    }
    if (WaitFor(pid, pidfd, std::max(slice, 1), &status)) break;
    if (waitAction) waitAction();
  }
  outcome.returnWord = ReturnWord(status);
  return outcome;
}
