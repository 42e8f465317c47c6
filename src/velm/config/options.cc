/*
 * Turns velm's arguments into a CommandLine: options set a request or flags, other arguments are
 * kept in order as file specifications and switches, and the first bad option stops the parse with
 * request refused and a problem text. ParseCommandLine drives it, using OptionValue for options
 * with values, ParseShard for --shard and Refuse to record a failure; an ordinary run then has its
 * leftover arguments checked by SwitchArgumentsProblem. UsageText turns the result into the
 * message shown.
 */
#include "velm/config/options.h"

#include <charconv>

#include "velm/config/switches.h"

const char* const kOptionLines[] = {
    "Options (before, between or after the switches):",
    "  -h, --help      Show this text",
    "  --version       Show the version",
    "  -n, --dry-run   Show what would be done; run no program, change nothing",
    "  -q, --quiet     Write only problems and the summary, as lines (for cron)",
    "  --programs[=VELM.CFG]  List the path of every program the configuration names,",
    "                  found as a run finds it (a list for velmsum)",
    "  --shard=K/N     Take up only part K of N of the archives (0 <= K < N); the N parts",
    "                  together are every archive, each once, whatever machine runs them",
    "  --gone=HOST     The runs of HOST are over: its work subdirectories may be cleared",
    "  --report FILE...  Sum up VELMJSON files of many runs; --html=PAGE writes a page too",
    "  --              Every later argument beginning with \"-\" is a file specification",
    "A file whose name begins with \"-\" is named as ./-x.zip, or after --.",
    nullptr,
};

namespace {

// Digits only: from_chars takes no sign or spaces, and the whole text must be used and must fit in
// uint32_t.
bool ParseNumber(const std::string& text, uint32_t* value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

// An option that takes a value, as "--name=value" or "--name value". The
// value when `arg` is that option, else nullopt; "" when it is missing.
std::optional<std::string> OptionValue(const std::string& name,
                                       const std::vector<std::string>& args, size_t* i) {
  const std::string& arg = args[*i];
  // "--shard=3/4" gives "3/4"; "--sharding" is not this option, because the character after the
  // name must be '='.
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    return arg.substr(name.size() + 1);
  }
  if (arg != name) return std::nullopt;
  // The option as the last argument gives "" instead of nullopt, so the caller reports a missing
  // value; otherwise the next argument is consumed by advancing *i.
  if (*i + 1 >= args.size()) return std::string();
  return args[++*i];
}

void Refuse(CommandLine* line, const std::string& arg, const char* why = kUnknownOption) {
  line->request = Request::refused;
  // Only an unknown option may have been meant as a file name.
  if (std::string_view(why) == kUnknownOption) line->refused = arg;
  line->problem = std::string(why) + " " + arg;
}

}  // namespace

// "2/5" gives index 2 of 5; "5/5" and "0/0" fail because the index must be below the count, and on
// any failure *shard is left unchanged.
bool ParseShard(const std::string& text, Shard* shard) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  Shard parsed;
  if (!ParseNumber(text.substr(0, slash), &parsed.index) ||
      !ParseNumber(text.substr(slash + 1), &parsed.count) || parsed.index >= parsed.count) {
    return false;
  }
  *shard = parsed;
  return true;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             bool (*exists)(const std::string& name)) {
  CommandLine line;
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      line.arguments.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      // Only a plain run is replaced, so the first of help, version, programs and report wins.
      if (line.request == Request::run) line.request = Request::help;
    } else if (arg == "--version") {
      if (line.request == Request::run) line.request = Request::version;
    } else if (arg == "--programs" || arg.starts_with("--programs=")) {
      if (line.request == Request::run) line.request = Request::programs;
      // "--programs" is 10 characters, so a longer argument has the "--programs=" prefix and the
      // path starts at 11; "--programs=" alone gives an empty path.
      if (arg.size() > 10) line.programsConfig = arg.substr(11);
    } else if (arg == "--report") {
      if (line.request == Request::run) line.request = Request::report;
    } else if (arg == "--dry-run" || arg == "-n") {
      line.dryRun = true;
    } else if (const auto shard = OptionValue("--shard", arguments, &i)) {
      if (!ParseShard(*shard, &line.shard)) {
        Refuse(&line, "--shard=" + *shard, "bad option (K/N with 0 <= K < N)");
        return line;
      }
    } else if (const auto host = OptionValue("--gone", arguments, &i)) {
      if (host->empty()) {
        Refuse(&line, arg, "missing host name in option");
        return line;
      }
      line.hostsGone.push_back(*host);
    } else if (const auto page = OptionValue("--html", arguments, &i)) {
      if (page->empty()) {
        Refuse(&line, arg, "missing file name in option");
        return line;
      }
      line.html = *page;
    } else if (arg == "--quiet" || arg == "-q") {
      line.quiet = true;
    } else if (exists(arg)) {
      // Kept for files that were named so before options existed.
      line.arguments.push_back(arg);
    } else {
      Refuse(&line, arg);
      return line;
    }
  }
  // A page is written only from a report.
  if (!line.html.empty() && line.request != Request::report) {
    Refuse(&line, "--html=" + line.html, "option only with --report");
  }
  // A switch that velm cannot apply would otherwise stay behind as a file
  // specification, and the run would go on without it.
  if (line.request == Request::run) {
    line.problem = SwitchArgumentsProblem(line.arguments, exists);
    if (!line.problem.empty()) line.request = Request::refused;
  }
  return line;
}

std::string UsageText(const CommandLine& line) {
  std::string text = "velm: " + line.problem +
                     "\nUsage: velm [-n|--dry-run] [-q|--quiet] [--shard=K/N] [--gone=HOST] "
                     "[switches] filespec|@listfile ...\n"
                     "       velm --report [--html=PAGE] VELMJSON-file ...\n"
                     "       velm -h|--help | --version | --programs[=VELM.CFG]\n";
  // An unknown option may have been a file name, so the hint shows how to name it.
  if (!line.refused.empty()) {
    text += "Name a file beginning with \"-\" as ./" + line.refused + " or after --.\n";
  } else {
    text += "velm --help lists the switches.\n";
  }
  return text;
}
