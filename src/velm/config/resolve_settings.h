#pragma once

#include "velm/run.h"

/// Settles the dependent settings once the configuration and the command line
/// are read.
void ResolveSettings(Run& run);
/// /V without a scanner that can be used: nothing is scanned, and the switch
/// line says so. Only before the run starts.
void DropVirusScan(Run& run);
