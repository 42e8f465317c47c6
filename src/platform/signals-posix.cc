#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

#include "platform/signals.h"

namespace {

volatile sig_atomic_t interrupts = 0;
volatile sig_atomic_t termination = 0;
void (*volatile emergencyAction)() = nullptr;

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

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking wait returns with EINTR and looks at the flags.
  action.sa_flags = 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  // A closed reader of the log must end the run through the clean-up, as a
  // failed write, not kill it with a work subdirectory left behind.
  signal(SIGPIPE, SIG_IGN);
}

int InterruptCount() { return interrupts; }

int TerminationSignal() { return termination; }

void SetEmergencyAction(void (*action)()) { emergencyAction = action; }
