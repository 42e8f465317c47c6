#include "velm/work/work_directory.h"

#include <algorithm>
#include <utility>

#include "common/text/text.h"
#include "platform/clear_tree.h"
#include "platform/dir_search.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/work_mark.h"

namespace {

// Symbolic links read as system files, never as directories, so this only
// ever enters real subdirectories.
void ClearSubdirectory(const std::string& path) {
  // The removal that follows reports what keeps the directory.
  (void)SetAttributes(path, kAttrArchive);
  // An archive may bring a directory that its owner cannot enter or list.
  (void)OpenUpDirectory(path);
  ClearTreeOrFail(path);
  if (const int rc = RemoveDirectory(path); rc != 0) VELM_RUN_ERROR(rc, "removing " + path);
}

// Raises `stamp` to the latest of the files below `dir`; true when there was one.
bool RaiseToLatestFile(const std::string& dir, uint32_t& stamp) {
  bool any = false;
  for (const DirEntry& entry :
       ListEntries(JoinPath(dir, "*.*"), kAttrHidden | kAttrSystem | kAttrDirectory)) {
    if (entry.attributes & kAttrDirectory) {
      any = RaiseToLatestFile(JoinPath(dir, entry.name), stamp) || any;
      continue;
    }
    any = true;
    if (static_cast<int32_t>(entry.stamp) > static_cast<int32_t>(stamp)) stamp = entry.stamp;
  }
  return any;
}

}  // namespace

std::string WorkName(const Settings& settings, int slot) {
  const uint64_t number =
      settings.shardCount == 0 ? slot : (uint64_t{settings.shardIndex} + 1) * 100 + slot;
  return number == 0 ? kWorkName : "Z" + std::to_string(number) + ".I_P";
}

bool IsWorkName(const std::string& name) {
  if (name == kWorkName) return true;
  const size_t dot = name.find('.');
  return name.size() > 5 && name[0] == 'Z' && dot != std::string::npos && dot > 1 &&
         name.substr(dot) == ".I_P" && name.find_first_not_of("0123456789", 1) == dot;
}

bool IsWorkNameOfThisKind(const Settings& settings, const std::string& name) {
  if (!IsWorkName(name)) return false;
  const std::string digits = name.substr(1, name.find('.') - 1);
  // A user's directory of that form may carry any number of digits.
  if (digits.size() > 9) return false;
  const uint64_t number = digits.empty() ? 0 : std::stoull(digits);
  const uint64_t first = settings.shardCount == 0 ? 0 : (uint64_t{settings.shardIndex} + 1) * 100;
  return number >= first && number < first + 100;
}

std::string WorkDrive(const Settings& settings, const std::string& startDirectory) {
  const std::string& work = settings.workDirectory;
  return work.empty() || work[0] == '/' ? work : JoinPath(startDirectory, work);
}

std::string TopWorkParent(const Run& run) {
  const std::string drive = WorkDrive(run.settings, run.state.startDirectory);
  return drive.empty() ? run.state.startDirectory : drive;
}

bool IsWorkDirectory(const Run& run, const std::string& path) {
  if (!IsWorkName(FileNamePart(path))) return false;
  if (std::any_of(run.workDirectories.begin(), run.workDirectories.end(),
                  [&](const MadeWorkDirectory& made) { return made.path == path; })) {
    return true;
  }
  return IsMarkedWorkDirectory(path) && !WorkDirectoryInUse(path);
}

std::string MakeWorkDirectory(Run& run, const std::string& path) {
  const std::string workPath = AbsolutePath(path);
  WorkLock lock;
  if (MakeMarkedDirectory(workPath, lock) != 0) {
    // A run killed outright (SIGKILL, a power cut) cleaned nothing up: its
    // work subdirectory is taken over once nobody holds its lock and its mark
    // names a run that is gone. Any other directory of the name stays the user's.
    if (!IsMarkedWorkDirectory(workPath) || !TakeLeftover(workPath, lock)) return {};
    ClearTreeOrFail(workPath);
    if (RemoveMarkedDirectory(workPath, lock) != 0 || MakeMarkedDirectory(workPath, lock) != 0) {
      return {};
    }
  }
  run.workDirectories.push_back({workPath, std::move(lock)});
  return workPath;
}

void RemoveWorkDirectory(Run& run, const std::string& workPath) {
  if (const int rc = RemoveMarkedDirectory(workPath, run.workDirectories.back().lock); rc != 0) {
    VELM_RUN_ERROR(rc, "removing " + workPath);
  }
  run.workDirectories.pop_back();
}

void ClearTreeOrFail(const std::string& dir) {
  std::string failed;
  if (const int rc = ClearTree(dir, &failed); rc != 0) {
    VELM_RUN_ERROR(rc, "clearing " + JoinPath(dir, failed));
  }
}

bool RemoveAllSubdirectories(const std::string& dir) {
  bool any = false;
  for (const DirEntry& entry :
       ListEntries(JoinPath(dir, "*.*"), kAttrHidden | kAttrSystem | kAttrDirectory)) {
    if (!(entry.attributes & kAttrDirectory)) continue;
    ClearSubdirectory(JoinPath(dir, entry.name));
    any = true;
  }
  return any;
}

bool EmptyWorkDirectory(const Run& run, const std::string& dir, uint32_t& stamp) {
  const bool latest = run.settings.dateStamp == DateStampMode::latest;
  bool anyFile = false;
  for (const DirEntry& entry :
       ListEntries(JoinPath(dir, "*.*"), kAttrHidden | kAttrSystem | kAttrDirectory)) {
    // Files in subdirectories (/B) are the archive's files too; the
    // subdirectories themselves go afterwards.
    if (entry.attributes & kAttrDirectory) {
      if (latest) anyFile = RaiseToLatestFile(JoinPath(dir, entry.name), stamp) || anyFile;
      continue;
    }
    anyFile = true;
    if (latest && static_cast<int32_t>(entry.stamp) > static_cast<int32_t>(stamp)) {
      stamp = entry.stamp;
    }
    // A file that stays keeps the work subdirectory from being removed, and
    // that removal ends the run as a run-time error.
    (void)DeleteFile(JoinPath(dir, entry.name));
  }
  return latest && !anyFile;
}
