#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// What the command line asks for besides switches and file specifications.
enum class Request : uint8_t { run = 0, help = 1, version = 2, refused = 3 };

/// The command line with velm's own options ("-" arguments) taken out.
struct CommandLine {
  Request request = Request::run;
  bool dryRun = false;                 ///< --dry-run, -n
  bool quiet = false;                  ///< --quiet, -q: problems and the summary only
  std::vector<std::string> arguments;  ///< switches and file specifications, in order
  std::string refused;                 ///< the argument that made the line refused
};

/// Sorts the arguments before anything else happens: an argument beginning
/// with "-" is an option unless it names an existing file or follows "--".
/// `exists` tells whether a name is an existing file.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             bool (*exists)(const std::string& name));

/// The usage message for a refused command line.
std::string UsageText(const std::string& refused);

/// velm's own options, in the plain form --help prints after the switches.
extern const char* const kOptionLines[];
