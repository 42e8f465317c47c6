#include "velm/exit/cleanup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/clear_tree.h"
#include "platform/dir_search.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/work_mark.h"
#include "ui/run_view.h"
#include "velm/work/plain_name.h"
#include "velm/work/work_directory.h"

namespace {

// The texts as users and their scripts have always read them, the
// misspelt 206 included.
constexpr std::pair<int, const char*> kRunErrorTexts[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Corrupted file handle"},
    {12, "Invalid file access mode"},
    {15, "Invalid drive number"},
    {16, "Attempt to remove current directory"},
    {17, "Attempt to rename across drives"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown disk unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floationg point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
};

void Check(int error, const std::string& what, const std::string& path) {
  if (error != 0) VELM_RUN_ERROR(error, what + " " + path);
}

// Empties it (links removed, never followed) and removes it, holding its
// lock: this process's own, or the lock of another run's leftover, which
// nobody may hold meanwhile.
void RemoveLeftWorkDirectory(Run& run, const std::string& path) {
  const auto made =
      std::find_if(run.workDirectories.begin(), run.workDirectories.end(),
                   [&](const MadeWorkDirectory& directory) { return directory.path == path; });
  WorkLock leftover;
  if (made == run.workDirectories.end() && !TakeLeftover(path, leftover)) return;
  WorkLock& lock = made == run.workDirectories.end() ? leftover : made->lock;
  std::string failed;
  Check(ClearTree(path, &failed), "Unable to clear", JoinPath(path, failed));
  Check(RemoveMarkedDirectory(path, lock), "Unable to remove directory", path);
  if (made != run.workDirectories.end()) run.workDirectories.erase(made);
}

// The work subdirectories of other workers (/Jn) in `dir`, and their marks,
// that a worker ended on the way left behind. Those of other shards are not
// this run's: a mark that another shard is just writing is still empty.
void RemoveWorkersLeftovers(Run& run, const std::string& dir) {
  const std::string absolute = AbsolutePath(dir);
  const std::string_view suffix = kWorkMarkSuffix;
  for (const DirEntry& entry :
       FindEntries(JoinPath(absolute, "*.*"), kAttrDirectory | kAttrHidden | kAttrSystem)) {
    const std::string path = JoinPath(absolute, entry.name);
    if (entry.attributes & kAttrDirectory) {
      if (entry.name != kWorkName && IsWorkNameOfThisKind(run.settings, entry.name) &&
          IsWorkDirectory(run, path)) {
        RemoveLeftWorkDirectory(run, path);
      }
      continue;
    }
    const std::string stem = entry.name.substr(0, entry.name.size() - suffix.size());
    if (entry.name.size() > suffix.size() && entry.name.ends_with(suffix) && stem != kWorkName &&
        IsWorkNameOfThisKind(run.settings, stem)) {
      DropAbandonedMark(JoinPath(absolute, stem));
    }
  }
}

// The directory holding `path`, without a separator at the end.
std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The chain of work subdirectories in `top`, innermost first.
void RemoveWorkDirectoriesBelow(Run& run, const std::string& top) {
  std::string current = top;
  for (;;) {
    const std::string inner = JoinPath(current, kWorkName);
    if (!IsWorkDirectory(run, inner) || !IsDirectory(inner)) break;
    current = inner;
  }
  while (current != top && IsWorkDirectory(run, current)) {
    RemoveLeftWorkDirectory(run, current);
    current = ParentOf(current);
  }
}

// The work subdirectories this process made that are still there, innermost
// first.
void RemoveMadeWorkDirectories(Run& run) {
  while (!run.workDirectories.empty()) {
    const std::string path = run.workDirectories.back().path;
    if (IsDirectory(path)) {
      RemoveLeftWorkDirectory(run, path);
    } else {
      run.workDirectories.pop_back();
    }
  }
}

}  // namespace

void WorkerCleanup(Run& run) {
  RemoveMadeWorkDirectories(run);
  RemoveNameDirectory(run);
}

std::string RunErrorText(int number) {
  for (const auto& [n, text] : kRunErrorTexts) {
    if (n == number) return text;
  }
  return {};
}

void ReportRunError(Run& run, int number, uint16_t segment, uint16_t offset) {
  std::string text = RunErrorText(number);
  if (text.empty()) text = "Unknown error";
  run.view->RunError("ERROR #" + DecimalText(number) + ":  " + text + " at " + HexText(segment, 4) +
                     ":" + HexText(offset, 4));
}

namespace {

/// A log or list that could not be closed.
struct Unclosed {
  std::string what;
  int hostError = 0;  ///< errno; 0 none
};

// Every close that failed, each with the host's words; the last one's errno
// travels with the error.
[[noreturn]] void ReportUnclosed(const std::vector<Unclosed>& unclosed) {
  std::string detail;
  for (size_t i = 0; i + 1 < unclosed.size(); ++i) {
    detail += unclosed[i].what;
    if (unclosed[i].hostError != 0) {
      detail += std::string(": ") + std::strerror(unclosed[i].hostError);
    }
    detail += ", and ";
  }
  detail += unclosed.back().what;
  VELM_RUN_ERROR(kDosWriteError, detail, unclosed.back().hostError);
}

// Work subdirectories, marks and the plain-name directory this run or an
// earlier, interrupted one left.
void RemoveEveryWorkDirectory(Run& run) {
  // Work subdirectories in the start directory and in WORKDRIVE=, innermost
  // first: those of this run and one left by an interrupted earlier run (it
  // carries the same mark).
  const std::string start =
      run.state.startDirectory.empty() ? CurrentDirectory() : run.state.startDirectory;
  const std::string workDrive = WorkDrive(run.settings, start);
  for (const std::string& top : {start, workDrive}) {
    if (top.empty()) continue;
    RemoveWorkDirectoriesBelow(run, top);
  }
  // Those made elsewhere (WORKDRIVE=) that the current directory did not lead to.
  RemoveMadeWorkDirectories(run);

  RemoveWorkersLeftovers(run, start);
  if (!workDrive.empty() && IsDirectory(workDrive)) RemoveWorkersLeftovers(run, workDrive);
  DropAbandonedMark(JoinPath(start, kWorkName));
  if (!workDrive.empty()) DropAbandonedMark(JoinPath(workDrive, kWorkName));
  RemoveNameDirectory(run);
}

}  // namespace

void ExitCleanup(Run& run) {
  // A log or list that cannot be closed may have lost its last lines: that is
  // a disk write error, reported once the work subdirectories are gone.
  std::vector<Unclosed> unclosed;
  int hostError = 0;
  if (run.report.open && CloseLog(run.report, &hostError) != 0) {
    unclosed.push_back({"closing the log " + run.report.logName, hostError});
  }
  if (run.fixList.IsOpen() && run.fixList.Close() != 0) {
    unclosed.push_back({"closing FILES.FIX", run.fixList.HostError()});
  }
  // A dry run made none and leaves an earlier run's to the next real one.
  if (!run.settings.dryRun) RemoveEveryWorkDirectory(run);
  if (!unclosed.empty()) ReportUnclosed(unclosed);
}
