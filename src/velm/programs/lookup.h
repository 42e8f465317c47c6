#pragma once

#include <string>

#include "velm/config/program_places.h"
#include "velm/run.h"

/// Finds a configured program (or "VELM.CFG") in the directories of
/// `envVar`, the start directory, velm's own directory and PATH; CRC-tests it when
/// `crcTest` and /Y are on. `resultPath` may be the same string as `name`.
ProgramStatus FindProgram(Run& run, const std::string& name, const std::string& envVar,
                          bool crcTest, std::string& resultPath, LookupKind kind);
/// As above; a lookup without the CRC test is one for a plain file.
ProgramStatus FindProgram(Run& run, const std::string& name, const std::string& envVar,
                          bool crcTest, std::string& resultPath);

/// The look-up of the program that `line` ("UNARC=ZIP") names in the run's
/// catalogue; one not looked up yet when it has not been.
FoundProgram LookedUp(const Run& run, const std::string& line);

/// The status of the program found at `resultPath`: CRC-tested when `crcTest`
/// and /Y are on; a failed one is reported and `resultPath` emptied.
ProgramStatus TestFoundProgram(Run& run, bool crcTest, std::string& resultPath);
