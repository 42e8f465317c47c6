#include "velm/driver/nested_walk.h"

#include <utility>

#include "common/report/messages.h"
#include "common/text/escaped_line.h"
#include "common/text/text.h"
#include "platform/dir_search.h"
#include "platform/run_error.h"
#include "platform/stack.h"
#include "ui/run_view.h"
#include "velm/driver/walk.h"
#include "velm/programs/catalogue.h"
#include "velm/programs/hooks.h"
#include "velm/work/work_directory.h"

namespace {

// The nested archives' window, given back on every way out.
class NestedWindow {
 public:
  explicit NestedWindow(RunView& view) : view_(view) { view.NestedStarted(); }
  NestedWindow(const NestedWindow&) = delete;
  NestedWindow& operator=(const NestedWindow&) = delete;
  ~NestedWindow() { view_.NestedEnded(); }

 private:
  RunView& view_;
};

// The heading shown last belongs to the screen: a nested walk shows its own
// and the archive holding it gets its heading back on every way out.
class NestedHeading {
 public:
  explicit NestedHeading(Run& run) : run_(run), shown_(run.state.shownDirectory) {}
  NestedHeading(const NestedHeading&) = delete;
  NestedHeading& operator=(const NestedHeading&) = delete;
  ~NestedHeading() { run_.state.shownDirectory = shown_; }

 private:
  Run& run_;
  const std::string shown_;
};

// Each level of nesting takes a few kilobytes of stack; this much is kept for
// the conversion at the deepest level and for the way back.
constexpr size_t kStackReserve = 512 * 1024;
constexpr int kStackOverflowError = 202;

// The walk takes up the types that can be packed again; a nested archive of
// a type with an UNARC= line but no ARC= line stays inside the new archive
// as it is, which the log and the record say.
void NoteLeftInside(Run& run, const WalkLevel& level, const std::string& workPath) {
  std::vector<DirEntry> entries;
  if (SearchDirectory(AddSeparator(workPath) + "*.*", 0, &entries) != 0) return;
  for (const DirEntry& entry : entries) {
    const std::string type = UpperCase(ExtensionOf(entry.name));
    if (FindArchiveType(run.settings.unpackers, type) == nullptr ||
        FindArchiveType(run.settings.packers, type) != nullptr) {
      continue;
    }
    const std::string place = level.inside + entry.name;
    ReportWarning(
        run.report,
        EscapedLine(level.top + "/" + place) + ": no ARC=" + type + " line, left inside as it is",
        true);
    run.state.leftInside.push_back(place);
  }
}

}  // namespace

void NestedWalk(Run& run, ArchiveContext& archive, const ArchiveHandler& handler) {
  const WalkLevel level = NestedLevel(run, archive);
  if (StackRoom() < kStackReserve) {
    VELM_RUN_ERROR(kStackOverflowError,
                   "nesting too deep for the stack at level " + std::to_string(level.depth));
  }
  {
    const NestedWindow window(*run.view);
    const NestedHeading heading(run);
    ArchiveOutcome inside = WalkAllTypes(run, level, JoinPath(archive.workPath, "*.*"), handler);
    if (inside.result != ArchiveResult::ok) archive.outcome = std::move(inside);
  }
  if (archive.outcome.result == ArchiveResult::ok) NoteLeftInside(run, level, archive.workPath);
  if (archive.outcome.result == ArchiveResult::ok && run.settings.virusScan) {
    archive.outcome.result = ScanForViruses(run, archive.workPath);
  }
}

// Cleared by names relative to each directory, so that any depth can be
// cleared; the run goes on with the next archive.
void NestedWalkOrFail(Run& run, ArchiveContext& archive, const ArchiveHandler& handler) {
  const size_t madeBefore = run.workDirectories.size();
  try {
    NestedWalk(run, archive, handler);
  } catch (const RunError& error) {
    archive.outcome.result = ArchiveResult::nestingFailed;
    ClearTreeOrFail(archive.workPath);
    run.workDirectories.resize(madeBefore);
    ReportError(run.report,
                "Unable to convert the archives inside " + archive.path + ": " + error.what(),
                true);
  }
}
