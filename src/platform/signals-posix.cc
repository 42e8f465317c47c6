#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/signals.h"

namespace {

volatile sig_atomic_t interrupts = 0;
volatile sig_atomic_t termination = 0;
void (*volatile emergencyAction)() = nullptr;
void (*volatile beforeStop)() = nullptr;
void (*volatile afterStop)() = nullptr;
volatile sig_atomic_t childGroup = 0;

// Ctrl-Z: the child's group stops too (it has a group of its own, which the
// terminal does not stop), then velm stops as the default would.
void OnStop(int sig) {
  const int savedErrno = errno;
  if (void (*action)() = beforeStop) action();
  if (const pid_t group = childGroup; group > 0) kill(-group, SIGTSTP);
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  signal(sig, OnStop);
  if (const pid_t group = childGroup; group > 0) kill(-group, SIGCONT);
  if (void (*action)() = afterStop) action();
  errno = savedErrno;
}

void OnSignal(int sig) {
  if (sig == SIGINT) {
    interrupts = interrupts + 1;
    return;
  }
  // A second termination request means the program did not reach a safe
  // point in time: restore what must be restored and go.
  if (termination != 0) {
    if (void (*action)() = emergencyAction) action();
    _exit(128 + sig);
  }
  termination = sig;
}

void InstallStopHandler() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking wait returns with EINTR and looks at the flags.
  action.sa_flags = 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  InstallStopHandler();
  // A closed reader of the log must end the run through the clean-up, as a
  // failed write, not kill it with a work subdirectory left behind.
  signal(SIGPIPE, SIG_IGN);
}

int InterruptCount() { return interrupts; }

int TerminationSignal() { return termination; }

void SetEmergencyAction(void (*action)()) { emergencyAction = action; }

void SetStopActions(void (*before)(), void (*after)()) {
  beforeStop = before;
  afterStop = after;
  InstallStopHandler();
}

void SetChildGroup(int processGroup) { childGroup = processGroup; }

std::string SignalName(int sig) {
  if (sig == SIGINT) return "Ctrl-C (SIGINT)";
  if (const char* name = sigabbrev_np(sig)) return std::string("SIG") + name;
  return "signal " + std::to_string(sig);
}
