#include "velm/work/plain_name.h"

#include "common/text/text.h"
#include "platform/dir_search.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace {

// Links to files live in a subdirectory of their own, so that no file name
// can meet the link to a directory.
constexpr const char* kFileLinks = "f";
constexpr const char* kDirectoryLink = "d";

bool IsPlainCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == ' ' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == '$';
}

// The private directory, made when a name first needs it.
const std::string& NameDirectory(Run& run, const std::string& forPath) {
  if (!run.nameDirectory.empty()) return run.nameDirectory;
  const std::string tmp = GetEnvironment("TMPDIR");
  const std::string parent = IsPlainPath(tmp) && IsDirectory(tmp) ? tmp : "/tmp";
  std::string made;
  if (const int rc = MakePrivateDirectory(parent, "velm.", &made); rc != 0) {
    VELM_RUN_ERROR(rc, "making a directory in " + parent + " for a plain name of " + forPath);
  }
  run.nameDirectory = made;
  if (const int rc = MakeDirectory(JoinPath(made, kFileLinks)); rc != 0) {
    VELM_RUN_ERROR(rc, "making a directory in " + made + " for a plain name of " + forPath);
  }
  return run.nameDirectory;
}

}  // namespace

bool IsPlainPath(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  for (char c : path) {
    if (c != '/' && !IsPlainCharacter(c)) return false;
  }
  return true;
}

std::string PlainFileName(std::string_view name) {
  std::string plain(name);
  for (char& c : plain) {
    if (!IsPlainCharacter(c)) c = '_';
  }
  return plain;
}

PlainName::PlainName(Run& run, const std::string& path, Kind kind) : path_(path) {
  if (IsPlainPath(path)) return;
  const std::string& dir = NameDirectory(run, path);
  std::string target;
  if (kind == Kind::kExisting) {
    std::string name = PlainFileName(FileNamePart(path));
    // "." and ".." are not names a link can take.
    if (name.find_first_not_of('.') == std::string::npos) name = "_" + name;
    link_ = JoinPath(JoinPath(dir, kFileLinks), name);
    target = path;
    path_ = link_;
  } else {
    link_ = JoinPath(dir, kDirectoryLink);
    target = DirectoryPart(path);
    path_ = JoinPath(link_, FileNamePart(path));
  }
  if (const int rc = MakeSymbolicLink(target, link_); rc != 0) {
    link_.clear();
    VELM_RUN_ERROR(rc, "making a plain name for " + path);
  }
}

PlainName::~PlainName() {
  // Best effort: a link that stays goes with the private directory at the end.
  if (!link_.empty()) (void)DeletePath(link_);
}

void RemoveNameDirectory(Run& run) {
  const std::string dir = run.nameDirectory;
  if (dir.empty()) return;
  const std::string files = JoinPath(dir, kFileLinks);
  // What cannot be deleted keeps the directory itself, whose removal reports it.
  for (const DirEntry& entry : FindEntries(JoinPath(files, "*"), kAttrHidden | kAttrSystem)) {
    (void)DeletePath(JoinPath(files, entry.name));
  }
  (void)DeletePath(JoinPath(dir, kDirectoryLink));
  (void)RemoveDirectory(files);
  if (const int rc = RemoveDirectory(dir); rc != 0) VELM_RUN_ERROR(rc, "removing " + dir);
  run.nameDirectory.clear();
}
