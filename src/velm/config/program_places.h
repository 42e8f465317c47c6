#pragma once

#include <string>
#include <string_view>

#include "velm/run.h"

// The places velm searches for its own files (VELM.CFG) and the programs it
// runs, and what counts as a program there.

/// What a search looks for: a program (an executable regular file, or a
/// script that the interpreter runs) or a plain file such as "VELM.CFG".
enum class LookupKind { program, file };

/// A name ending in ".BAT", ".BTM" or ".SH" (any case).
bool IsScriptName(std::string_view name);

/// True when `path` is a regular file of the kind sought.
bool UsableAs(const std::string& path, LookupKind kind);

/// `path` taken relative to `base` (empty: the current directory).
std::string BasedPath(const std::string& base, const std::string& path);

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
