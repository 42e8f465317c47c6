#pragma once

#include <string>

#include "velm/run.h"

/// Unpacks, checks, converts nested archives, scans, packs and replaces.
void ConvertArchive(Run& run, const std::string& archivePath, const std::string& unpackProgram,
                    const std::string& unpackTemplate);
