#pragma once

#include <string>

#include "velm/run.h"

/// Text of a run-time error number, or empty when it is not listed.
std::string RunErrorText(int number);
/// "ERROR #n:  text at SSSS:OOOO" on the console.
void ReportRunError(Run& run, int number, uint16_t segment, uint16_t offset);

/// Closes the streams, removes the work subdirectories velm made (innermost
/// first, also one left by an earlier run) and returns to the start directory.
void ExitCleanup(Run& run);
/// A worker's clean-up after its archive (/Jn): removes the work
/// subdirectories it made and its private name directory; the streams and
/// the rest of the run are the main process's.
void WorkerCleanup(Run& run);
