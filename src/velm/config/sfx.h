#pragma once

#include <string>

#include "velm/run.h"

void ParseSfxLine(Run& run, const std::string& value);
void ParseNonSfxLine(Run& run, const std::string& value);
void ParseNestedSfxLine(Run& run, const std::string& value);

/// The type of the first SFX signature the executable matches; empty when
/// none does.
std::string IdentifySfx(const Run& run, const std::string& path);
