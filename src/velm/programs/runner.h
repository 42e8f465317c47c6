#pragma once

#include <cstdint>
#include <string>

#include "velm/run.h"

/// Runs one outside program: takes the redirections out of `arguments`,
/// saves the screen, echoes the command, runs it, puts the directory, handles
/// and screen back. True when the run failed (not started or non-zero code).
bool RunProgram(Run& run, const std::string& program, const std::string& arguments);

/// "Memory=" and the memory available to children at row 6, column 67.
void ShowMemory(Run& run);
