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

/// What is wrong with the command line's switch arguments, or empty: an
/// argument shaped like switches ("/" and a letter, no wildcard or extension,
/// naming no entry of the root directory) that is not made of known switches,
/// /E without an extension, /D with another letter than T, L or O, /J above
/// the most, or a switch given twice. Such a line is refused before anything
/// is touched, rather than leaving the switch behind as a file specification.
/// `exists` tells whether a name is an existing file or directory.
std::string SwitchArgumentsProblem(const std::vector<std::string>& arguments,
                                   bool (*exists)(const std::string& name));

/// The switch line at row 6.
void ShowSwitches(Run& run);
