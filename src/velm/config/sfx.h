#pragma once

#include <string>

#include "velm/run.h"

void ParseSfxLine(Run& run, const std::string& value);
void ParseNonSfxLine(Run& run, const std::string& value);
void ParseNestedSfxLine(Run& run, const std::string& value);

/// Compares the executable with the signatures; sets sfxFound and sfxType.
bool IdentifySfx(Run& run, const std::string& path);
