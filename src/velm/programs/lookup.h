#pragma once

#include <string>

#include "velm/run.h"

/// What a lookup looks for: a program (an executable regular file, or a
/// script that the interpreter runs) or a plain file such as "VELM.CFG".
enum class LookupKind { program, file };

/// Finds a configured program (or "VELM.CFG") in the directories of
/// `envVar`, the start directory, velm's own directory and PATH; CRC-tests it when
/// `crcTest` and /Y are on. `resultPath` may be the same string as `name`.
ProgramStatus FindProgram(Run& run, const std::string& name, const std::string& envVar,
                          bool crcTest, std::string& resultPath, LookupKind kind);
/// As above; a lookup without the CRC test is one for a plain file.
ProgramStatus FindProgram(Run& run, const std::string& name, const std::string& envVar,
                          bool crcTest, std::string& resultPath);

/// The status of the program found at `resultPath`: CRC-tested when `crcTest`
/// and /Y are on; a failed one is reported and `resultPath` emptied.
ProgramStatus TestFoundProgram(Run& run, bool crcTest, std::string& resultPath);

/// Full path of the first hit of exactly `name` (then case-blind) in the four
/// places, or empty: the directories of `envVar`, the current directory,
/// velm's own directory, PATH. Relative places are taken from `baseDirectory`
/// (empty: the current directory). A hit that other users could have written
/// is passed over, and named to the user of `run` when there is one.
std::string SearchFile(const std::string& name, const std::string& envVar, LookupKind kind,
                       const std::string& baseDirectory, Run* run);

/// Tells the user, once per run, that the file `path` found by a search is
/// not used, and `why` ("stands in /x, which other users can write").
void ReportUntrusted(Run& run, const std::string& path, const std::string& why);

/// The directory velm was started from.
std::string OwnDirectory();
