#include "velm/config/options.h"

const char* const kOptionLines[] = {
    "Options (before, between or after the switches):",
    "  -h, --help      Show this text",
    "  --version       Show the version",
    "  -n, --dry-run   Show what would be done; run no program, change nothing",
    "  -q, --quiet     Write only problems and the summary, as lines (for cron)",
    "  --              Every later argument beginning with \"-\" is a file specification",
    "A file whose name begins with \"-\" is named as ./-x.zip, or after --.",
    nullptr,
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             bool (*exists)(const std::string& name)) {
  CommandLine line;
  bool optionsEnded = false;
  for (const std::string& arg : arguments) {
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      line.arguments.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      if (line.request == Request::run) line.request = Request::help;
    } else if (arg == "--version") {
      if (line.request == Request::run) line.request = Request::version;
    } else if (arg == "--dry-run" || arg == "-n") {
      line.dryRun = true;
    } else if (arg == "--quiet" || arg == "-q") {
      line.quiet = true;
    } else if (exists(arg)) {
      // Kept for files that were named so before options existed.
      line.arguments.push_back(arg);
    } else {
      line.request = Request::refused;
      line.refused = arg;
      return line;
    }
  }
  return line;
}

std::string UsageText(const std::string& refused) {
  return "velm: unknown option " + refused +
         "\nUsage: velm [-n|--dry-run] [-q|--quiet] [switches] filespec|@listfile ...\n"
         "       velm -h|--help | --version\n"
         "Name a file beginning with \"-\" as ./" +
         refused + " or after --.\n";
}
