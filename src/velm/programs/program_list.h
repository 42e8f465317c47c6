#pragma once

#include <string>
#include <vector>

#include "velm/run.h"

/// A program that the configuration names, where a run would find it.
struct ConfiguredProgram {
  std::string line;  ///< what names it: "UNARC=ZIP", "ARC=7Z", "PRE=", ..., "/V"
  std::string name;  ///< as configured
  std::string path;  ///< the full path a run would start; empty: not found
};

/// Looks up every program of the configuration read by
/// ReadConfigurationToList exactly as a run does, the scanner of /V included.
std::vector<ConfiguredProgram> FindConfiguredPrograms(Run& run);
