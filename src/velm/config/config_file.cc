/*
 * Finds VELM.CFG, reads it line by line and applies each line to the run's settings.
 * LocateConfiguration tries the program lookup first, then the per-user and the installed
 * configuration directories, passing over files that WhyNotTrusted rejects. ReadConfigurationFile
 * records where the file is, empties the packer and unpacker lists, and sends each line through
 * ExpandLine and then ApplyConfigurationLine. ClassifyLine recognises a "KEY=" prefix in any
 * letter case and leaves only the value, which a setter for that key checks and stores, reporting
 * bad values through run.report. ARC=, UNARC= and UNIXUNARC= lines append entries, while DEFAULT=
 * is taken only while no target extension is set.
 */
#include "velm/config/config_file.h"

#include <string_view>
#include <utility>
#include <vector>

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/code_page.h"
#include "platform/dir_search.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/trust.h"
#include "platform/worker_process.h"
#include "velm/config/sfx.h"
#include "velm/config/switches.h"
#include "velm/config/install_dirs.h"
#include "velm/config/program_places.h"
#include "velm/config/templates.h"

namespace {

// Each text is compared whole with the uppercased part of a line up to its first '=', so "UNARC="
// never matches as "ARC="; a new key also needs a case in ApplyConfigurationLine.
constexpr std::pair<ConfigKey, std::string_view> kKeys[] = {
    {ConfigKey::arc, "ARC="},
    {ConfigKey::unarc, "UNARC="},
    {ConfigKey::defaultType, "DEFAULT="},
    {ConfigKey::badDir, "BADDIR="},
    {ConfigKey::virusDir, "VIRUSDIR="},
    {ConfigKey::switches, "SWITCH="},
    {ConfigKey::fixer, "FIXER="},
    {ConfigKey::scanOpt, "SCANOPT="},
    {ConfigKey::age, "AGE="},
    {ConfigKey::pre, "PRE="},
    {ConfigKey::mid, "MID="},
    {ConfigKey::post, "POST="},
    {ConfigKey::sfx, "SFX="},
    {ConfigKey::nonSfx, "NONSFX="},
    {ConfigKey::nestedSfx, "NESTEDSFX="},
    {ConfigKey::workDrive, "WORKDRIVE="},
    {ConfigKey::nested, "NESTED="},
    {ConfigKey::timeout, "TIMEOUT="},
    {ConfigKey::verify, "VERIFY="},
    {ConfigKey::codePage, "CODEPAGE="},
    {ConfigKey::nestDepth, "NESTDEPTH="},
    {ConfigKey::nestCount, "NESTCOUNT="},
    {ConfigKey::jobs, "JOBS="},
    {ConfigKey::check, "CHECK="},
    {ConfigKey::unixUnarc, "UNIXUNARC="},
};

// Splits the value into words: the first, uppercased and cut to 4 characters, is the extension,
// the second is the program, and the rest make the command template. For "zip zip -q" that gives
// ZIP, zip and -q, with the line "ARC=ZIP". An empty value still appends an entry, with an empty
// extension and program.
void SetArchiveType(std::vector<ArchiveType>& list, std::string_view key, const std::string& value) {
  const std::vector<std::string> words = SplitWords(value);
  ArchiveType type;
  if (!words.empty()) type.extension = UpperCase(words[0]).substr(0, 4);
  type.line = std::string(key) + type.extension;
  if (words.size() > 1) type.program = words[1];
  type.commandTemplate = JoinWords(words, 2);
  list.push_back(std::move(type));
}

void SetHook(HookProgram& hook, const std::string& value) {
  const std::vector<std::string> words = SplitWords(Trim(value));
  // An empty value clears the program.
  hook.program = words.empty() ? std::string() : words[0];
  hook.commandTemplate = JoinWords(words, 1);
}

/// BADDIR= and VIRUSDIR=: an existing directory, without a final "/".
void SetDirectory(Run& run, std::string& field, std::string value, std::string_view message) {
  // A lone "/" keeps its slash, so the root stays a valid directory name.
  if (value.size() > 1 && value.back() == '/') value.pop_back();
  if (IsDirectory(value)) {
    field = value;
  } else {
    // An invalid directory clears the earlier setting rather than keeping it.
    field.clear();
    ReportWarning(run.report, std::string(message) + value, true);
  }
}

void SetWorkDirectory(Run& run, const std::string& value) {
  const std::string dir = Trim(value);
  // The value is trimmed, so blanks after "WORKDRIVE=" are not part of the path; a directory that
  // fails the check clears the setting.
  if (IsSearchableDirectory(dir)) {
    run.configured.workDirectory = dir;
  } else {
    run.configured.workDirectory.clear();
    ReportWarning(run.report, "Specified work directory does not exist: " + dir, true);
  }
}

void SetNested(Run& run, const std::string& value) {
  const std::string word = UpperCase(Trim(value));
  // SAME and TEST each only set their own flag and never clear the other; CONVERT is accepted and
  // changes nothing.
  if (word == "SAME") {
    run.configured.nestedSame = true;
  } else if (word == "TEST") {
    run.configured.nestedTest = true;
  } else if (word != "CONVERT") {
    ReportError(run.report, "Invalid options specified: NESTEDARC=" + word, true);
  }
}

void SetAge(Run& run, const std::string& value) {
  int32_t days = 0;
  // A value that is not a number, or is negative, becomes 0 without a report.
  if (!ParseNumber(value, &days) || days < 0) days = 0;
  run.configured.maxAge = static_cast<uint16_t>(days);
}

void SetTimeout(Run& run, const std::string& value) {
  int32_t seconds = 0;
  // A bad value is reported, and the earlier timeout stays.
  if (!ParseNumber(value, &seconds) || seconds < 0) {
    ReportError(run.report, "Invalid options specified: TIMEOUT=" + value, true);
    return;
  }
  run.configured.timeoutSeconds = seconds;
}

// NESTDEPTH= and NESTCOUNT=: a count of 0 or more, 0 meaning no limit.
bool SetLimit(Run& run, const std::string& key, const std::string& value, int32_t* limit) {
  int32_t number = 0;
  // On failure *limit is left as it was, and the caller stores nothing.
  if (!ParseNumber(value, &number) || number < 0) {
    ReportError(run.report, "Invalid options specified: " + key + value, true);
    return false;
  }
  *limit = number;
  return true;
}

void SetVerify(Run& run, const std::string& value) {
  const std::string word = UpperCase(Trim(value));
  if (word == "ON" || word == "YES") {
    run.configured.verifyPacked = true;
  } else if (word == "OFF" || word == "NO") {
    run.configured.verifyPacked = false;
  } else {
    ReportError(run.report, "Invalid options specified: VERIFY=" + value, true);
  }
}

void SetCheck(Run& run, const std::string& value) {
  const std::string word = UpperCase(Trim(value));
  // ON is the same as FULL.
  if (word == "FULL" || word == "ON") {
    run.configured.memberCheck = MemberCheck::full;
  } else if (word == "LIST") {
    run.configured.memberCheck = MemberCheck::list;
  } else if (word == "OFF") {
    run.configured.memberCheck = MemberCheck::off;
  } else {
    ReportError(run.report, "Invalid options specified: CHECK=" + value, true);
  }
}

void SetCodePage(Run& run, const std::string& value) {
  const std::string word = UpperCase(Trim(value));
  // OFF empties the code page; any other word must be one that IsKnownCodePage accepts.
  if (word == "OFF") {
    run.configured.codePage.clear();
  } else if (IsKnownCodePage(word)) {
    run.configured.codePage = word;
  } else {
    ReportError(run.report, "Invalid options specified: CODEPAGE=" + value, true);
  }
}

/// "VELM.CFG" in `dir`, the exact name first, then any letter case; one
/// that other users could have written is named and passed over.
std::string ConfigurationIn(Run& run, const std::string& dir) {
  // An empty directory, as UserConfigDirectory gives without a home, yields no candidate.
  if (dir.empty() || !IsDirectory(dir)) return {};
  const std::string exact = JoinPath(dir, "VELM.CFG");
  std::vector<std::string> candidates;
  if (IsRegularFile(exact)) candidates.push_back(exact);
  // The search includes hidden and system entries, so a differently cased name is found whatever
  // its attributes; the exact name is skipped because it is already first.
  for (const DirEntry& e : FindEntries(exact, kAttrHidden | kAttrSystem)) {
    const std::string path = JoinPath(dir, e.name);
    if (path != exact && IsRegularFile(path)) candidates.push_back(path);
  }
  // The first trusted candidate wins; each untrusted one before it is reported.
  for (const std::string& path : candidates) {
    const std::string why = WhyNotTrusted(path);
    if (why.empty()) return path;
    ReportUntrusted(run, path, why);
  }
  return {};
}

/// The per-user configuration directory; empty without a home.
std::string UserConfigDirectory() {
  std::string user = GetEnvironment("XDG_CONFIG_HOME");
  // A relative value is invalid by the base directory rules.
  if (user.empty() || user[0] != '/') {
    const std::string home = GetEnvironment("HOME");
    if (!home.empty()) user = JoinPath(home, ".config");
  }
  // With XDG_CONFIG_HOME unset and HOME=/home/u, the result is /home/u/.config/velm.
  return user.empty() ? user : JoinPath(user, "velm");
}

/// The per-user and the system-wide configuration directories of the host,
/// looked at after the four places of the program lookup.
std::string HostConfiguration(Run& run) {
  // The per-user directory is looked at before any installed one.
  if (std::string found = ConfigurationIn(run, UserConfigDirectory()); !found.empty()) {
    return found;
  }
  for (const std::string& dir : InstalledConfigDirectories()) {
    if (std::string found = ConfigurationIn(run, dir); !found.empty()) return found;
  }
  return {};
}

/// Reads the file in pieces and hands over one line at a time, CR LF or LF
/// ended, of any length.
template <typename LineFn>
void ForEachLine(const std::string& path, LineFn&& onLine) {
  File file;
  int err = file.Open(path, File::Mode::kRead);
  // A file that cannot be opened or read is a run error carrying the system's error number; Read
  // gives that number negated.
  if (err != 0) VELM_RUN_ERROR(err, "cannot open " + path);
  std::string line;
  char buffer[1024];
  for (;;) {
    const long got = file.Read(buffer, sizeof buffer);
    if (got < 0) VELM_RUN_ERROR(static_cast<int>(-got), "cannot read " + path);
    if (got == 0) break;
    // Bytes gather in line until a '\n', so a line may span buffer reads and a '\r' inside a line
    // stays.
    for (long i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      // One '\r' before the '\n' is dropped, so CR LF and LF files give the same lines; an empty
      // line is still handed on and classified as a comment.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      onLine(line);
      line.clear();
    }
  }
  // A last line without '\n' is handed on too, while a file ending in '\n' gives no extra empty
  // line.
  if (!line.empty()) {
    if (line.back() == '\r') line.pop_back();
    onLine(line);
  }
}

}  // namespace

// Rewrites line in place: for a key it becomes the value after the '=', for a comment the trimmed
// line, and for an unknown line the original text again. "  arc=zip zip -q" gives ConfigKey::arc
// and "zip zip -q"; "; note" and blank lines are comments, and "FOO=1" or a line without '=' is
// unknown.
ConfigKey ClassifyLine(std::string& line) {
  const std::string original = line;
  line = Trim(line);
  if (line.empty() || line[0] == ';') return ConfigKey::comment;
  const size_t equals = line.find('=');
  if (equals != std::string::npos) {
    // Only the first '=' counts, so "ARC=x=y" leaves "x=y" as the value.
    const std::string key = UpperCase(std::string_view(line).substr(0, equals + 1));
    for (const auto& [value, text] : kKeys) {
      if (key == text) {
        line.erase(0, equals + 1);
        return value;
      }
    }
  }
  // Restored so that the warning shows the line as written, leading blanks included.
  line = original;
  return ConfigKey::unknown;
}

// line is taken by value because ClassifyLine rewrites it to its value part.
void ApplyConfigurationLine(Run& run, std::string line) {
  Settings& s = run.configured;
  switch (ClassifyLine(line)) {
    case ConfigKey::arc:
      SetArchiveType(s.packers, "ARC=", line);
      break;
    case ConfigKey::unarc:
      SetArchiveType(s.unpackers, "UNARC=", line);
      break;
    case ConfigKey::defaultType:
      // The first DEFAULT= line, or an extension set before it, wins; the value is uppercased and
      // cut to 4 characters.
      if (s.targetExtension.empty()) s.targetExtension = UpperCase(line).substr(0, 4);
      break;
    case ConfigKey::badDir:
      SetDirectory(run, s.badDirectory, line, "Invalid BAD directory specified: ");
      // The virus directory follows BADDIR= only while it is empty, so an earlier VIRUSDIR= line
      // keeps its own directory and a later one replaces it.
      if (s.virusDirectory.empty()) s.virusDirectory = s.badDirectory;
      break;
    case ConfigKey::virusDir:
      SetDirectory(run, s.virusDirectory, line, "Invalid VIRUS directory specified: ");
      break;
    case ConfigKey::switches:
      ParseSwitches(run, line);
      break;
    case ConfigKey::fixer:
      SetHook(s.fixer, line);
      break;
    case ConfigKey::scanOpt:
      s.scanOptions = line;
      break;
    case ConfigKey::age:
      SetAge(run, line);
      break;
    case ConfigKey::pre:
      SetHook(s.preHook, line);
      break;
    case ConfigKey::mid:
      SetHook(s.midHook, line);
      break;
    case ConfigKey::post:
      SetHook(s.postHook, line);
      break;
    case ConfigKey::sfx:
      ParseSfxLine(run, line);
      break;
    case ConfigKey::nonSfx:
      ParseNonSfxLine(run, line);
      break;
    case ConfigKey::nestedSfx:
      ParseNestedSfxLine(run, line);
      break;
    case ConfigKey::workDrive:
      SetWorkDirectory(run, line);
      break;
    case ConfigKey::nested:
      SetNested(run, line);
      break;
    case ConfigKey::unknown:
      ReportWarning(run.report, "Unknown command in configuration file: \"" + line + "\" - Ignored",
                    true);
      break;
    case ConfigKey::timeout:
      SetTimeout(run, line);
      break;
    case ConfigKey::verify:
      SetVerify(run, line);
      break;
    case ConfigKey::codePage:
      SetCodePage(run, line);
      break;
    case ConfigKey::check:
      SetCheck(run, line);
      break;
    case ConfigKey::unixUnarc:
      SetArchiveType(s.unixUnpackers, "UNIXUNARC=", line);
      break;
    case ConfigKey::nestDepth: {
      int32_t depth = 0;
      if (SetLimit(run, "NESTDEPTH=", line, &depth)) s.nestDepthLimit = depth;
      break;
    }
    case ConfigKey::nestCount: {
      int32_t count = 0;
      if (SetLimit(run, "NESTCOUNT=", line, &count))
        s.nestCountLimit = static_cast<uint64_t>(count);
      break;
    }
    case ConfigKey::jobs: {
      int32_t jobs = 0;
      if (!SetLimit(run, "JOBS=", line, &jobs)) break;
      // 0 to kMostJobs is accepted; 0 means one job per processor.
      if (jobs > kMostJobs) {
        ReportError(run.report, "Invalid options specified: JOBS=" + line, true);
        break;
      }
      s.jobs = jobs == 0 ? ProcessorCount() : jobs;
      break;
    }
    // Comment lines end up here and change nothing.
    default:
      break;
  }
}

namespace {

// Environment values reach command templates quoted, so that a value with a
// blank stays one argument; in directories, words and numbers they stay as set.
std::string ExpandLine(const std::string& line) {
  // The line is classified after an expansion without quoting, and on a copy, because ClassifyLine
  // rewrites its argument.
  std::string plain = ExpandEnvironment(line, ValueQuoting::none);
  std::string probe = plain;
  switch (ClassifyLine(probe)) {
    case ConfigKey::arc:
    case ConfigKey::unarc:
    case ConfigKey::unixUnarc:
    case ConfigKey::fixer:
    case ConfigKey::pre:
    case ConfigKey::mid:
    case ConfigKey::post:
      // The original line is expanded again, this time quoting each value as one argument, for
      // keys whose value is a program and its command.
      return ExpandEnvironment(line, ValueQuoting::argument);
    default:
      return plain;
  }
}

}  // namespace

std::string ConfigurationPlaces() {
  // The first places name the program lookup; then come the per-user directory and the installed
  // ones, in the order HostConfiguration tries them.
  std::vector<std::string> places = {"$VELM", "the current directory"};
  if (const std::string own = OwnDirectory(); !own.empty()) places.push_back(own);
  places.push_back("$PATH");
  const std::string home = GetEnvironment("HOME");
  std::string user = UserConfigDirectory();
  // The home directory as the shell writes it, so the line stays short.
  if (!home.empty() && user.rfind(home + "/", 0) == 0) user = "~" + user.substr(home.size());
  if (!user.empty()) places.push_back(user);
  for (const std::string& dir : InstalledConfigDirectories()) places.push_back(dir);
  std::string text;
  // The places are joined with ", ", with nothing before the first.
  for (const std::string& place : places) text += (text.empty() ? "" : ", ") + place;
  return text;
}

std::string LocateConfiguration(Run& run) {
  std::string path =
      SearchFile("VELM.CFG", "VELM", LookupKind::file, run.state.startDirectory, &run);
  // The host's directories are looked at only when the program lookup finds nothing; a path that
  // is found is made absolute.
  if (path.empty()) path = HostConfiguration(run);
  return path.empty() ? path : AbsolutePath(path);
}

void ReadConfiguration(Run& run) {
  const std::string path = LocateConfiguration(run);
  if (path.empty()) {
    // The message names every place that was looked at, and the exit code is
    // ExitCode::noConfiguration.
    ReportFatal(
        run.report, "Configuration file not found.", ExitCode::noConfiguration,
        "Put a VELM.CFG (velm's examples hold one) in one of: " + ConfigurationPlaces() + ".");
  }
  ReadConfigurationFile(run, path);
}

void ReadConfigurationToList(Run& run, const std::string& path) {
  run.configured.listPrograms = true;
  // Set before reading because the lookup in ReadConfiguration searches from the start directory.
  run.state.startDirectory = CurrentDirectory();
  if (path.empty()) {
    ReadConfiguration(run);
  } else {
    ReadConfigurationFile(run, path);
  }
  // Cleared after the file is read, so no line in it can leave verifyCrc on.
  run.configured.verifyCrc = false;
}

void ReadConfigurationFile(Run& run, const std::string& path) {
  run.state.configPath = AbsolutePath(path);
  // configDirectory comes from the absolute path, so it stays right if the current directory
  // changes later.
  run.state.configDirectory = DirectoryPart(run.state.configPath);
  // Only the packer and unpacker lists are emptied; this file's ARC= and UNARC= lines then rebuild
  // them.
  run.configured.packers.clear();
  run.configured.unpackers.clear();
  // Each line is expanded and then applied in file order, so a later line can override or build on
  // an earlier one.
  ForEachLine(path,
              [&run](const std::string& line) { ApplyConfigurationLine(run, ExpandLine(line)); });
}
