#pragma once

#include "velm/run.h"

/// Settles the dependent settings once the configuration and the command line
/// are read; creates "FILES.FIX" and looks up the scanner.
void ResolveSettings(Run& run);
