#pragma once

#include <cstdint>
#include <string>

#include "velm/run.h"

/// Keys of configuration lines, with the numbers the configuration format
/// gives them.
enum class ConfigKey : uint8_t {
  arc = 0,
  unarc = 1,
  defaultType = 2,  ///< DEFAULT=
  badDir = 3,
  virusDir = 4,
  switches = 5,  ///< SWITCH=
  fixer = 6,
  scanOpt = 7,
  age = 8,
  pre = 9,
  mid = 10,
  post = 11,
  sfx = 12,
  nonSfx = 13,
  nestedSfx = 14,
  workDrive = 15,
  nested = 16,
  unknown = 17,  ///< not a key: the line stays as it was
  comment = 18,  ///< blank or ";": the line is trimmed
  timeout = 19,
  verify = 20,
  codePage = 21,
  nestDepth = 22,
  nestCount = 23,
  jobs = 24,
  check = 25,      ///< CHECK=
  unixUnarc = 26,  ///< UNIXUNARC=
};

/// The key of a configuration line; the line becomes the value after the key,
/// its original text (unknown) or its trimmed text (comment).
ConfigKey ClassifyLine(std::string& line);

/// The full path of the VELM.CFG that a run would read, or empty: the four
/// places of the program lookup, then ~/.config/velm and the installed
/// directories. Files that other users could have written are named and
/// passed over.
std::string LocateConfiguration(Run& run);
/// Where VELM.CFG is looked for, in order, as the user would name them:
/// "the current directory, $VELM, /usr/bin, $PATH, ~/.config/velm, /etc/velm".
std::string ConfigurationPlaces();

/// Finds and reads VELM.CFG into the settings; exit code 3 when it is missing.
void ReadConfiguration(Run& run);
/// Reads the configuration for --programs: the one a run would read, or
/// `path`. Nothing is CRC-tested and VELM.CRC is not read, so that the list
/// of its programs can make a new one whatever state the old one is in.
void ReadConfigurationToList(Run& run, const std::string& path);
/// Reads the configuration file `path` into the settings.
void ReadConfigurationFile(Run& run, const std::string& path);

/// Applies one configuration line (after environment expansion).
void ApplyConfigurationLine(Run& run, std::string line);
