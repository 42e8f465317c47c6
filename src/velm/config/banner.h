#pragma once

#include "velm/run.h"

/// Frame, title and the output window.
void ShowBanner(Run& run);
/// The two-page help; ends the run with exit code 0 (ProgramExit).
[[noreturn]] void ShowHelp(Run& run);
/// The help text whole, for --help and for runs without a terminal.
void PrintHelp(FILE* stream);
/// Waits up to `steps` steps of about 0.9 s with a countdown; the key or 0.
/// An interrupt (Ctrl-C) or termination request ends the wait as Escape.
int WaitForKey(Run& run, int steps);
