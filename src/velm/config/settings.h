#pragma once

#include <string_view>
#include <vector>

#include "velm/run.h"

/// The first entry of `list` whose extension equals `extension` exactly.
ArchiveType* FindArchiveType(std::vector<ArchiveType>& list, std::string_view extension);

/// Settles the dependent settings once the configuration and the command line
/// are read; creates "FILES.FIX" and looks up the scanner.
void ResolveSettings(Run& run);
