#include "velm/config/program_places.h"

#include <algorithm>
#include <vector>

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/dir_search.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/trust.h"

namespace {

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
  if (UsableAs(exact, kind) && Trusted(run, exact)) return exact;
  if (name.find_first_of("*?") != std::string::npos) return {};
  for (const DirEntry& entry : FindEntries(exact, kAttrHidden | kAttrSystem)) {
    const std::string candidate = JoinPath(dir, entry.name);
    if (candidate != exact && UsableAs(candidate, kind) && Trusted(run, candidate)) {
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

}  // namespace

bool IsScriptName(std::string_view name) {
  const std::string file = FileNamePart(name);
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view ext = std::string_view(file).substr(dot + 1);
  return EqualsNoCase(ext, "BAT") || EqualsNoCase(ext, "BTM") || EqualsNoCase(ext, "SH");
}

bool UsableAs(const std::string& path, LookupKind kind) {
  if (!IsRegularFile(path)) return false;
  return kind == LookupKind::file || IsExecutableFile(path) || IsScriptName(path);
}

std::string BasedPath(const std::string& base, const std::string& path) {
  if (base.empty() || (!path.empty() && path[0] == '/')) return path;
  return path.empty() ? base : JoinPath(base, path);
}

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

void ReportUntrusted(Run& run, const std::string& path, const std::string& why) {
  std::vector<std::string>& refused = run.state.refusedFiles;
  if (std::find(refused.begin(), refused.end(), path) != refused.end()) return;
  refused.push_back(path);
  ReportDanger(run.report, path + " not used: it " + why, true);
}
