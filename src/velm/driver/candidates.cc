/*
 * Hands the files found in one directory to the per-archive handler, one at a time. The loop stops
 * on a termination signal, after a Ctrl-C or Escape, or, inside a nested archive, once a result is
 * no longer ok. Non-executables go straight to the handler. .EXE and .COM files reach it only when
 * IdentifySfx recognises them and SFX checking is on. At the top level an unrecognised executable
 * is reported, recorded as passed over and, outside a dry run, handed to ReplaceArchive.
 */
#include "velm/driver/candidates.h"

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "velm/config/sfx.h"
#include "velm/driver/outcome_log.h"
#include "velm/driver/replace.h"
#include "velm/programs/runner.h"

namespace {

// The extension is compared without regard to case, so "d.Com" counts.
bool IsExecutableName(const std::string& name) {
  const std::string ext = ExtensionOf(name);
  return EqualsNoCase(ext, "EXE") || EqualsNoCase(ext, "COM");
}

}  // namespace

void HandleCandidates(Run& run, const std::vector<DirEntry>& candidates, const std::string& dir,
                      const ArchiveHandler& handler) {
  RunState& state = run.state;
  const Settings& s = run.settings;
  ShowMemory(run);
  // Only top-level candidates are added to the progress counts.
  if (state.nestDepth == 0) run.progress.found += candidates.size();
  for (const DirEntry& candidate : candidates) {
    EndRunIfSignalled();
    // A Ctrl-C lets the archive under way finish and starts no other.
    if (InterruptCount() > 0) state.escapePressed = true;
    if (state.escapePressed) break;
    // Inside a nested archive, any result other than ok ends this level before the next candidate.
    if (state.nestDepth != 0 && state.archiveResult != ArchiveResult::ok) break;
    if (state.nestDepth == 0) {
      ++run.progress.started;
      ShowRunProgress(run);
    }
    // Cleared for each candidate, so the handler sees it set only for a recognised executable.
    state.sfxFound = false;
    if (!IsExecutableName(candidate.name)) {
      handler(run, candidate, dir);
      continue;
    }
    const std::string path = JoinPath(dir, candidate.name);
    if (IdentifySfx(run, path) && s.checkSfx) {
      // The handler is not called here. The result just set then breaks the loop at the next
      // candidate.
      if (state.nestDepth > 0 && s.nestedSfxBad) {
        state.archiveResult = ArchiveResult::nestedSfxFound;
        state.nestedSfxName = candidate.name;
      } else {
        handler(run, candidate, dir);
      }
      state.sfxFound = true;
      continue;
    }
    // Nested levels, runs without SFX checking and runs that ignore non-SFX executables all pass
    // an unknown executable over silently.
    if (state.nestDepth != 0 || !s.checkSfx || s.nonSfxIgnore) continue;
    state.archiveResult = ArchiveResult::unknownSfx;
    ReportError(run.report, "Executable is not a known SFX type: " + candidate.name, true);
    RecordPassedOver(run, path, static_cast<int64_t>(candidate.size),
                     ArchiveResultName(ArchiveResult::unknownSfx));
    if (!s.dryRun) ReplaceArchive(run, AbsolutePath(path), 0, nullptr);
  }
}
