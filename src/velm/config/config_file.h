#pragma once

#include <string>

#include "velm/run.h"

/// Index of the key of a configuration line (0 to 16), 17 unknown, 18 comment;
/// the line becomes the value (0-16), its original text (17) or trimmed (18).
int ClassifyLine(std::string& line);

/// Finds and reads VELM.CFG into the settings; exit code 3 when it is missing.
void ReadConfiguration(Run& run);

/// Applies one configuration line (after environment expansion).
void ApplyConfigurationLine(Run& run, std::string line);
