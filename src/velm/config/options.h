#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// What the command line asks for besides switches and file specifications.
enum class Request : uint8_t {
  run = 0, help = 1, version = 2, refused = 3, programs = 4, report = 5
};

/// The part of a collection one run takes up (--shard=K/N); count 0: all of it.
struct Shard {
  uint32_t index = 0;  ///< K, below `count`
  uint32_t count = 0;  ///< N
};

/// The command line with velm's own options ("-" arguments) taken out.
struct CommandLine {
  Request request = Request::run;
  bool dryRun = false;                 ///< --dry-run, -n
  bool quiet = false;                  ///< --quiet, -q: problems and the summary only
  Shard shard;                         ///< --shard=K/N
  std::vector<std::string> hostsGone;  ///< --gone=HOST: that host's runs are over
  std::string html;                    ///< --html=FILE with --report
  std::vector<std::string> arguments;  ///< switches and file specifications, in order;
                                       ///< with --report the outcome files
  std::string refused;                 ///< the argument that made the line refused
  std::string programsConfig;          ///< --programs=VELM.CFG; empty: the one in use
  std::string problem;                 ///< why the line is refused ("unknown option -x")
};

/// Sorts the arguments before anything else happens: an argument beginning
/// with "-" is an option unless it names an existing file or follows "--".
/// A line with an unknown option or a switch that cannot be applied is refused.
/// `exists` tells whether a name is an existing file.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             bool (*exists)(const std::string& name));

/// "K/N" with 0 <= K < N as a shard; false for any other text.
[[nodiscard]] bool ParseShard(const std::string& text, Shard* shard);

inline constexpr const char* kUnknownOption = "unknown option";

/// The usage message for a refused command line.
std::string UsageText(const CommandLine& line);


/// velm's own options, in the plain form --help prints after the switches.
extern const char* const kOptionLines[];
