#pragma once

#include <string>

/// Interruption by SIGINT, SIGTERM and SIGHUP. The handlers only record the
/// signal; the program acts on it at safe points. SIGPIPE is ignored, so a
/// write to a closed pipe fails with EPIPE instead.
void InstallSignalHandlers();

/// Number of SIGINT received so far.
int InterruptCount();

/// SIGTERM or SIGHUP received (or the given signal number), else 0.
int TerminationSignal();

/// Runs `action` once, from the signal handler, when a signal ends the
/// process before the program reaches a safe point (used to restore the
/// terminal). Must be async-signal-safe.
void SetEmergencyAction(void (*action)());

/// Installs velm's Ctrl-Z handler (InstallSignalHandlers does too): Ctrl-Z
/// (SIGTSTP) stops the running child's process group with velm and
/// continues it with velm; `before` runs before the stop (the terminal
/// put back for the shell), `after` once velm goes on. Both must be
/// async-signal-safe; null: nothing.
void SetStopActions(void (*before)(), void (*after)());

/// The process group of the child being waited for (0: none), which stops
/// and continues with velm.
void SetChildGroup(int processGroup);

/// The signal's name as users know it: "SIGTERM", "Ctrl-C (SIGINT)".
std::string SignalName(int sig);
