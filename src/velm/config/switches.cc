#include "velm/config/switches.h"

#include <array>
#include <cctype>
#include <cstring>

#include "common/integrity/checksum_file.h"
#include "common/text/text.h"
#include "platform/files.h"
#include "platform/worker_process.h"
#include "ui/screen.h"
#include "velm/config/install_dirs.h"

namespace {

/// The flag switches in the order they are looked for and shown. /L has no
/// field of its own: it is worked on a temporary flag.
struct FlagSwitch {
  char letter;
  bool Settings::*field;
};

constexpr std::array<FlagSwitch, 18> kFlagSwitches = {{
    {'A', &Settings::flagAttributes},
    {'B', &Settings::allowSubdirectories},
    {'C', &Settings::callFixer},
    {'F', &Settings::listConverted},
    {'I', &Settings::ignoreAge},
    {'K', &Settings::keepOriginal},
    {'L', nullptr},
    {'M', &Settings::useExtendedMemory},
    {'N', &Settings::convertNested},
    {'O', &Settings::originalType},
    {'P', &Settings::preventOverwrite},
    {'R', &Settings::recurse},
    {'S', &Settings::stripAttributes},
    {'T', &Settings::testOnly},
    {'V', &Settings::virusScan},
    {'X', &Settings::checkSfx},
    {'Y', &Settings::verifyCrc},
    {'Z', &Settings::redirect},
}};

bool IsFlagLetter(char c) {
  for (const FlagSwitch& f : kFlagSwitches) {
    if (f.letter == c) return true;
  }
  return false;
}

/// Cuts the first "/" + `letter` out of `text`; npos when there is none, else
/// the position where the switch stood.
size_t CutSwitch(std::string& text, char letter) {
  const char key[] = {'/', letter, '\0'};
  const size_t at = text.find(key);
  if (at != std::string::npos) text.erase(at, 2);
  return at;
}

void ParseExtension(Run& run, std::string& text) {
  const size_t at = CutSwitch(text, 'E');
  if (at == std::string::npos) return;
  std::string collected;
  while (at < text.size() && text[at] != ' ' && text[at] != '/') {
    collected += text[at];
    text.erase(at, 1);
  }
  if (!collected.empty()) run.configured.targetExtension = collected.substr(0, 3);
}

// /Jn: n archives at once; /J alone, one per processor.
void ParseJobs(Run& run, std::string& text) {
  const size_t at = CutSwitch(text, 'J');
  if (at == std::string::npos) return;
  std::string digits;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    digits += text[at];
    text.erase(at, 1);
  }
  int jobs = 0;
  if (!digits.empty()) jobs = digits.size() > 3 ? kMostJobs + 1 : std::stoi(digits);
  if (jobs > kMostJobs) {
    ReportError(run.report, "Invalid options specified: /J" + digits, true);
    return;
  }
  run.configured.jobs = jobs == 0 ? ProcessorCount() : jobs;
}

void ParseDateStamp(Run& run, std::string& text) {
  const size_t at = CutSwitch(text, 'D');
  if (at == std::string::npos) return;
  DateStampMode mode = DateStampMode::current;
  if (at < text.size()) {
    if (text[at] == 'L') mode = DateStampMode::latest;
    if (text[at] == 'O') mode = DateStampMode::original;
    text.erase(at, 1);
  }
  run.configured.dateStamp = mode;
}

/// Applies one flag switch; returns its new value, or `value` when absent.
bool ParseFlag(std::string& text, char letter, bool value) {
  const size_t at = CutSwitch(text, letter);
  if (at == std::string::npos) return value;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const bool on = text[at] == '+';
    text.erase(at, 1);
    return on;
  }
  return true;
}

/// Length of the switch item at `at` ("/" + letter and what belongs to it) in
/// a command-line argument, or 0 when no switch stands there.
size_t SwitchItemLength(std::string_view arg, size_t at) {
  if (at + 1 >= arg.size() || arg[at] != '/') return 0;
  const char letter = UpperChar(arg[at + 1]);
  size_t end = at + 2;
  if (letter == 'E') {
    while (end < arg.size() && arg[end] != '/' && arg[end] != ' ' && arg[end] != '\t') ++end;
    return end - at;
  }
  if (letter == 'D') return (end < arg.size() ? end + 1 : end) - at;
  if (letter == 'J') {
    while (end < arg.size() && arg[end] >= '0' && arg[end] <= '9') ++end;
    return end - at;
  }
  if (!IsFlagLetter(letter)) return 0;
  if (end < arg.size() && (arg[end] == '+' || arg[end] == '-')) ++end;
  return end - at;
}

bool IsSwitchArgument(std::string_view arg) {
  if (arg.empty()) return false;
  size_t at = 0;
  while (at < arg.size()) {
    const size_t length = SwitchItemLength(arg, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

/// Looks like switches rather than a path: "/" and a letter, no wildcard and
/// no extension, and no entry of the root directory of its first name.
bool LooksLikeSwitches(const std::string& arg, bool (*exists)(const std::string& name)) {
  if (arg.size() < 2 || arg[0] != '/' || !std::isalpha(static_cast<unsigned char>(arg[1]))) {
    return false;
  }
  if (arg.find_first_of(".*?") != std::string::npos) return false;
  return !exists(arg.substr(0, arg.find('/', 1)));
}

/// Why the switch item at the start of `item` cannot be applied, or empty.
std::string ItemProblem(std::string_view item) {
  const char letter = UpperChar(item[1]);
  const std::string_view value = item.substr(2);
  if (letter == 'E' && value.empty()) return "/E needs an extension, as /E7Z";
  if (letter == 'D' && !value.empty() &&
      std::string_view("TLOtlo").find(value) == std::string_view::npos) {
    return "/D takes T, L or O";
  }
  if (letter == 'J' && value.size() > 0 &&
      (value.size() > 3 || std::stoi(std::string(value)) > kMostJobs)) {
    return "/J takes at most " + std::to_string(kMostJobs);
  }
  return {};
}

// After "Unable to locate VELM.CRC": how to make one, or to stop asking.
void ShowChecksumHint(Run& run) {
  const std::string dir =
      run.state.configDirectory.empty() ? std::string(".") : run.state.configDirectory;
  std::string maker;
  for (const std::string& libexec : InstalledLibexecDirectories()) {
    const std::string helper = JoinPath(libexec, "update-crc");
    if (IsRegularFile(helper)) {
      maker = helper + " " + JoinPath(dir, "VELM.CFG") + " " + dir;
      break;
    }
  }
  if (maker.empty()) maker = "list the archivers' paths in FILES.CRC and run velmsum in " + dir;
  ShowStatus(run.report, "Make VELM.CRC: " + maker + "; or /Y- turns the check off.");
}

}  // namespace

std::string SwitchArgumentsProblem(const std::vector<std::string>& arguments,
                                   bool (*exists)(const std::string& name)) {
  std::string seen;
  for (const std::string& arg : arguments) {
    if (!IsSwitchArgument(arg)) {
      if (LooksLikeSwitches(arg, exists)) return "unknown switch " + arg;
      continue;
    }
    for (size_t at = 0; at < arg.size();) {
      const size_t length = SwitchItemLength(arg, at);
      const std::string_view item = std::string_view(arg).substr(at, length);
      if (std::string why = ItemProblem(item); !why.empty()) {
        return "malformed switch " + arg + " (" + why + ")";
      }
      const char letter = UpperChar(item[1]);
      if (seen.find(letter) != std::string::npos)
        return "switch /" + std::string(1, letter) + " given twice";
      seen += letter;
      at += length;
    }
  }
  return {};
}

void ParseSwitches(Run& run, std::string& text) {
  text = UpperCase(text);
  ParseExtension(run, text);
  ParseDateStamp(run, text);
  ParseJobs(run, text);
  bool longLog = run.report.logLevel == 2;
  for (const FlagSwitch& f : kFlagSwitches) {
    bool& value = f.field ? run.configured.*f.field : longLog;
    value = ParseFlag(text, f.letter, value);
  }
  run.report.logLevel = longLog ? 2 : 1;
  // The program list for a new VELM.CRC must not depend on the old one.
  if (run.configured.verifyCrc && !run.configured.listPrograms) {
    std::vector<std::string> lastPlaces = {run.state.configDirectory};
    for (std::string& dir : InstalledStateDirectories()) lastPlaces.push_back(std::move(dir));
    LoadChecksumFile(run.report, run.checksums, run.configured.verifyCrc, lastPlaces);
    if (!run.configured.verifyCrc) ShowChecksumHint(run);
  }
}

std::vector<std::string> ApplyCommandLine(Run& run, const std::vector<std::string>& arguments) {
  std::vector<std::string> specs;
  std::string switchText;
  bool any = false;
  for (const std::string& arg : arguments) {
    // As on DOS, an argument is a run of non-blank characters.
    if (Trim(arg).empty()) continue;
    any = true;
    if (IsSwitchArgument(arg)) {
      if (!switchText.empty()) switchText += ' ';
      switchText += arg;
    } else {
      specs.push_back(arg);
    }
  }
  if (!any) return specs;
  ParseSwitches(run, switchText);
  for (std::string& left : SplitWords(switchText)) specs.push_back(std::move(left));
  return specs;
}

void ShowSwitches(Run& run) {
  const Settings& s = run.configured;
  std::string line;
  int col = 2;
  for (const FlagSwitch& f : kFlagSwitches) {
    const bool on = f.field ? s.*f.field : run.report.logLevel == 2;
    const std::string entry = std::string(1, f.letter) + (on ? "+" : "-");
    // The leading blank of the first entry is dropped.
    if (!line.empty()) {
      run.screen->WriteAt(col++, 6, " ", 7);
      line += ' ';
    }
    run.screen->WriteAt(col, 6, entry, on ? 15 : 7);
    col += static_cast<int>(entry.size());
    line += entry;
  }
  if (!s.targetExtension.empty()) {
    const std::string ext = " Ext=" + s.targetExtension;
    run.screen->WriteAt(col, 6, ext, 7);
    line += ext;
    col += static_cast<int>(ext.size());
  }
  // One archive at a time shows nothing: the line stays as it always was.
  if (s.jobs > 1) {
    const std::string jobs = " J" + std::to_string(s.jobs);
    run.screen->WriteAt(col, 6, jobs, 15);
    line += jobs;
  }
  if (!run.configured.quiet) run.screen->Transcript(line);
}
