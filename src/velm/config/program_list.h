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

/// Reads the configuration (the one a run would read, or `configPath`) and
/// looks up every program it names exactly as a run does, the scanner of /V
/// included. Nothing is CRC-tested and VELM.CRC is not read, so that the
/// list can make a new one whatever state the old one is in.
std::vector<ConfiguredProgram> FindConfiguredPrograms(Run& run, const std::string& configPath);
