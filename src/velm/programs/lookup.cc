#include "velm/programs/lookup.h"

#include <algorithm>
#include <vector>

#include "common/integrity/checksum_file.h"
#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/dir_search.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/trust.h"
#include "velm/programs/execute.h"

namespace {

bool Usable(const std::string& path, LookupKind kind) {
  if (!IsRegularFile(path)) return false;
  return kind == LookupKind::file || IsExecutableFile(path) || IsScriptName(path);
}

/// A hit that another user could have put there or changed is never used:
/// a folder of received files must not choose what velm runs.
bool Trusted(Run* run, const std::string& path) {
  const std::string why = WhyNotTrusted(path);
  if (why.empty()) return true;
  if (run != nullptr) ReportUntrusted(*run, AbsolutePath(path), why);
  return false;
}

/// `name` in `dir` (empty: the current directory), exactly, else in any
/// letter case.
std::string FindIn(const std::string& dir, const std::string& name, LookupKind kind,
                   Run* run) {
  const std::string exact = JoinPath(dir, name);
  if (Usable(exact, kind) && Trusted(run, exact)) return exact;
  if (name.find_first_of("*?") != std::string::npos) return {};
  for (const DirEntry& entry : FindEntries(exact, kAttrHidden | kAttrSystem)) {
    const std::string candidate = JoinPath(dir, entry.name);
    if (candidate != exact && Usable(candidate, kind) && Trusted(run, candidate)) {
      return candidate;
    }
  }
  return {};
}

/// Directories of a list value; ":" as on the host, ";" as in DOS-style values.
std::vector<std::string> DirectoryList(const std::string& value) {
  std::vector<std::string> dirs;
  std::string current;
  for (char c : value) {
    if (c == ':' || c == ';') {
      if (!current.empty()) dirs.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) dirs.push_back(current);
  return dirs;
}

/// `path` taken relative to `base` (empty: the current directory).
std::string BasedPath(const std::string& base, const std::string& path) {
  if (base.empty() || (!path.empty() && path[0] == '/')) return path;
  return path.empty() ? base : JoinPath(base, path);
}

bool HasExecutableExtension(const std::string& name) {
  const std::string ext = ExtensionOf(name);
  return name.size() > 4 && name[name.size() - 4] == '.' &&
         (EqualsNoCase(ext, "EXE") || EqualsNoCase(ext, "COM"));
}

}  // namespace

std::string OwnDirectory() { return DirectoryPart(ProgramPath()); }

std::string SearchFile(const std::string& name, const std::string& envVar, LookupKind kind,
                       const std::string& baseDirectory, Run* run) {
  if (name.empty()) return {};
  // What the user set on purpose comes before whatever the current directory holds.
  std::vector<std::string> places = DirectoryList(GetEnvironment(envVar));
  places.push_back("");
  if (const std::string own = OwnDirectory(); !own.empty()) places.push_back(own);
  for (const std::string& dir : DirectoryList(GetEnvironment("PATH"))) places.push_back(dir);
  for (const std::string& dir : places) {
    const std::string hit = FindIn(BasedPath(baseDirectory, dir), name, kind, run);
    if (!hit.empty()) return AbsolutePath(hit);
  }
  return {};
}

ProgramStatus FindProgram(Run& run, const std::string& name, const std::string& envVar,
                          bool crcTest, std::string& resultPath) {
  return FindProgram(run, name, envVar, crcTest, resultPath,
                     crcTest ? LookupKind::program : LookupKind::file);
}

ProgramStatus FindProgram(Run& run, const std::string& name, const std::string& envVar,
                          bool crcTest, std::string& resultPath, LookupKind kind) {
  std::string wanted = name;  // resultPath may be the same string
  if (UpperCase(wanted) == "%COMSPEC%") {
    resultPath = InterpreterPath();
    return Usable(resultPath, LookupKind::program) ? ProgramStatus::found
                                                   : ProgramStatus::notFound;
  }
  // Programs are often first looked up while the current directory is a work
  // subdirectory full of an archive's files; relative names are taken from
  // where velm was started, so nothing unpacked is ever found and run.
  const std::string& base = run.state.startDirectory;
  if (wanted.find('/') != std::string::npos) {
    if (const std::string direct = BasedPath(base, wanted); Usable(direct, kind)) {
      resultPath = direct;
      // A program named by its path passes the same test as one found by a
      // search: VELM.CRC guards what runs, however VELM.CFG names it.
      return TestFoundProgram(run, crcTest, resultPath);
    }
    wanted = FileNamePart(wanted);
  }
  std::string path = SearchFile(wanted, envVar, kind, base, &run);
  if (path.empty() && HasExecutableExtension(wanted)) {
    path = SearchFile(wanted.substr(0, wanted.size() - 4), envVar, kind, base, &run);
  }
  resultPath = path;
  if (path.empty()) return ProgramStatus::notFound;
  return TestFoundProgram(run, crcTest, resultPath);
}

void ReportUntrusted(Run& run, const std::string& path, const std::string& why) {
  std::vector<std::string>& refused = run.state.refusedFiles;
  if (std::find(refused.begin(), refused.end(), path) != refused.end()) return;
  refused.push_back(path);
  ReportDanger(run.report, path + " not used: it " + why, true);
}

ProgramStatus TestFoundProgram(Run& run, bool crcTest, std::string& resultPath) {
  if (!crcTest || !run.settings.verifyCrc) return ProgramStatus::found;
  // With /Y+ shown, a program that the file does not list would otherwise
  // run unchecked without a word; once a run is enough to learn the cure.
  if (!IsListed(run.checksums, resultPath) && !run.state.uncheckedReported) {
    run.state.uncheckedReported = true;
    ReportWarning(run.report,
                  "Not in VELM.CRC, so not checked: " + resultPath +
                      " (update-crc adds the programs of a VELM.CFG, see velm.cfg(5))",
                  true);
  }
  if (!TestProgramCrc(run.checksums, resultPath)) {
    ReportDanger(run.report, resultPath + " failed its CRC test", true);
    resultPath.clear();
    return ProgramStatus::crcFailed;
  }
  return ProgramStatus::found;
}
