#pragma once

#include <string>
#include <vector>

#include "platform/exit_code.h"
#include "velm/run.h"

/// The summary lines (test mode or normal) written to the console.
void PrintSummary(Run& run);
/// Exit code from the counters: 1 infected, 2 other failures, else 0.
ExitCode SummaryExitCode(const RunStats& stats);

/// The whole run after start-up; returns the exit code.
ExitCode RunVelm(Run& run, const std::vector<std::string>& arguments);
