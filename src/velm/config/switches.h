#pragma once

#include <string>
#include <vector>

#include "velm/run.h"

/// The most archives converted at once (/Jn, JOBS=).
inline constexpr int kMostJobs = 99;

/// Applies the switches found anywhere in `text` (upper-cased in place) and
/// cuts them out; loads VELM.CRC at the end while /Y is on.
void ParseSwitches(Run& run, std::string& text);

/// The command line on the host: arguments made only of switches are joined
/// and applied with ParseSwitches; returns the file specifications (other
/// arguments kept whole, then what ParseSwitches left, split at blanks).
std::vector<std::string> ApplyCommandLine(Run& run, const std::vector<std::string>& arguments);

/// The switch line at row 6.
void ShowSwitches(Run& run);
