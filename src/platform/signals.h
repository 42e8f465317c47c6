#pragma once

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
