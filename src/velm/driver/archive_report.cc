/*
 * Turns the end of one archive's handling into what is seen and kept: the progress line and
 * headings on the view, log messages, run.stats counters and an OutcomeRecord. ReportFailure and
 * ReportSuccess end an archive that was taken up, and Skip ends one passed over. ReportFailure
 * picks a counter by result, gives that result's message, then ends the screen line and records.
 * ReportSuccess ends the line first, and only at depth 0 counts sizes, logs, lists the archive and
 * runs the POST= hook.
 */
#include "velm/driver/archive_report.h"

#include "common/report/messages.h"
#include "common/text/escaped_line.h"
#include "common/text/text.h"
#include "platform/files.h"
#include "ui/run_view.h"
#include "velm/programs/hooks.h"

// The size is rounded up to whole clusters before dividing by 1024, with 1 byte per cluster when
// no cluster size is known. Example: 1500 bytes with 4096-byte clusters gives 4096, which is 4k;
// with 1-byte clusters it gives 1500/1024, which truncates to 1k.
int64_t DiskKilobytes(const Run& run, int64_t size) {
  if (size <= 0) return 0;
  const int64_t cluster = run.state.clusterBytes ? static_cast<int64_t>(run.state.clusterBytes) : 1;
  const int64_t rounded = (size + cluster - 1) / cluster * cluster;
  return rounded / 1024;
}

// `nested` counts the nested archives handled since this archive was opened. A converted or passed
// outcome carries what was left inside; any other outcome carries the programs' output lines.
OutcomeRecord RecordOf(const Run& run, const ArchiveContext& archive, Outcome outcome,
                       int64_t newSize) {
  OutcomeRecord record;
  record.path = archive.path;
  record.type = archive.type;
  record.target = archive.target.extension;
  record.outcome = outcome;
  record.oldSize = archive.size;
  record.newSize = newSize;
  record.nested = static_cast<int64_t>(run.stats.nested - archive.nestedBefore);
  record.member = archive.outcome.member;
  record.difference = archive.outcome.difference;
  record.now = archive.setAsideAs;
  if (outcome == Outcome::converted || outcome == Outcome::passed) {
    record.leftInside = run.state.leftInside;
  } else {
    record.errors = run.state.programLines;
  }
  return record;
}

void Skip(Run& run, const ArchiveContext& archive, SkipReason reason) {
  OutcomeRecord record = RecordOf(run, archive, Outcome::skipped);
  record.reason = reason;
  RecordSkipped(run, archive.level.depth, record);
}

// A result whose outcome has no screen words leaves the line as it is, and virusFound overrides
// the `end` asked for.
void EndScreenLineWith(Run& run, ArchiveResult result, bool testOnly, LineEnd end) {
  const std::string_view words = WordsOf(OutcomeOf(result, testOnly)).screen;
  if (words.empty()) return;
  run.view->ArchiveEnded(words, result == ArchiveResult::virusFound ? LineEnd::virus : end);
}

// A trailing "/" is dropped, except from the root, so "/a/" and "/a" are one directory. Once lines
// carry their place at the top level, no more top-level headings are shown. When the view is not
// watched, meeting a directory heading a second time switches to place-in-lines and shows an empty
// line instead.
void ShowHeading(Run& run, const std::string& archiveDir, int depth) {
  RunState& st = run.state;
  std::string current = archiveDir;
  if (current.size() > 1 && current.back() == '/') current.pop_back();
  if (current == st.shownDirectory || (depth == 0 && st.placeInLines)) return;
  if (depth == 0 && !run.view->Watched()) {
    if (!st.headedDirectories.insert(current).second) {
      // A heading met again would make two lines of two directories look alike.
      st.placeInLines = true;
      run.view->Line({});
      return;
    }
  }
  run.view->Heading(EscapedLine(current), depth, !st.shownDirectory.empty());
  st.shownDirectory = current;
}

namespace {

// The new archive's size, 0 when it cannot be found.
int64_t NewArchiveSize(const std::string& path) {
  // A directory bearing the new name is not the archive, so it also gives 0.
  uint8_t attributes = 0;
  if (GetAttributes(path, &attributes) != 0 || (attributes & kAttrDirectory)) return 0;
  File file;
  if (file.Open(path, File::Mode::kRead) != 0) return 0;
  return static_cast<int64_t>(file.Size());
}

// The failure's own message in the log and on the screen.
void ReportFailureMessage(Reporter& report, const ArchiveContext& archive) {
  const std::string& path = archive.path;
  switch (archive.outcome.result) {
    case ArchiveResult::virusFound:
      ReportDanger(report, "SCAN.EXE detected a virus in " + path, false);
      break;
    case ArchiveResult::subdirectories:
      ReportError(report, path + " contains subdirectories, unable to convert.", false);
      break;
    case ArchiveResult::corrupt:
      ReportError(report, path + " is corrupt.", false);
      break;
    case ArchiveResult::createFailed:
      ReportError(report, "Unable to create new archive, " + archive.newPath, false);
      break;
    case ArchiveResult::funnyAttributes:
      LogText(report, "", false);
      break;
    case ArchiveResult::scanFailed:
      ReportError(report, path + " was not scanned for viruses; it stays as it is.", false);
      break;
    case ArchiveResult::nestedSfxFound:
      ReportWarning(report, "Archive contains a nested SFX:  " + archive.outcome.nestedSfxName,
                    false);
      break;
    case ArchiveResult::timedOut:
      ReportError(report,
                  path + " not converted: a program was stopped by TIMEOUT=; it stays as it is.",
                  false);
      break;
    case ArchiveResult::programStopped:
      ReportError(report,
                  path + " not converted: a program was ended by a signal; it stays as it is.",
                  false);
      break;
    case ArchiveResult::ok:
    case ArchiveResult::unpackerMissing:
    case ArchiveResult::unknownSfx:
    case ArchiveResult::unpackerCrcFailed:
    case ArchiveResult::originalChanged:
    case ArchiveResult::nestingFailed:
    case ArchiveResult::tooManyNested:
    case ArchiveResult::notFaithful:
    case ArchiveResult::unchecked:
    case ArchiveResult::chapters:
    case ArchiveResult::volume:
      // Said where it was found, or nothing more to say.
      break;
  }
}

}  // namespace

std::string PathFromStart(const Run& run, const std::string& path) {
  // Appending "/" keeps start "/arc" from matching "/arcx/a.zip". A start of one character, which
  // happens when the start directory is empty, leaves every path whole. Example: start "/home/u"
  // and path "/home/u/BAD/a.zip" give "BAD/a.zip".
  const std::string start = run.state.startDirectory + "/";
  if (start.size() > 1 && path.rfind(start, 0) == 0) return path.substr(start.size());
  return path;
}

std::string SetAsideText(const Run& run, const std::string& path, const std::string& now) {
  const std::string would = run.settings.dryRun ? "would be " : "";
  // Set aside in its own directory, only the new file name is shown.
  if (DirectoryPart(now) == DirectoryPart(path)) {
    return would + "kept as " + EscapedLine(FileNamePart(now));
  }
  return would + "moved to " + EscapedLine(PathFromStart(run, now));
}

std::string ShownArchiveName(const Run& run, const ArchiveContext& archive) {
  // The path is shown only for top-level archives once lines carry their place; nested ones keep
  // their bare name.
  const bool placed = archive.level.depth == 0 && run.state.placeInLines;
  // A line end in a name must not end the line on a transcript.
  return EscapedLine(placed ? PathFromStart(run, archive.path) : archive.name);
}

void ShowProgressLine(Run& run, const ArchiveContext& archive) {
  run.view->ArchiveStarted({archive.level.depth, ShownArchiveName(run, archive), archive.sfxType,
                            EscapedLine(FileNamePart(archive.newPath)), archive.level.testOnly});
}

void ReportFailure(Run& run, const ArchiveContext& archive) {
  Reporter& report = run.report;
  const ArchiveResult result = archive.outcome.result;
  // Not converted for want of a program that can be used: not damaged, yet
  // work left undone.
  if (result == ArchiveResult::unpackerMissing || result == ArchiveResult::unpackerCrcFailed) {
    ++run.stats.unusableUnpacker;
  }
  if (result == ArchiveResult::unpackerMissing) {
    Skip(run, archive, SkipReason::unpackerMissing);
    return;
  }
  // Not damaged: a scan that did not happen, and a conversion that failed
  // with a sound original, are counted in words of their own; an infected
  // archive is counted where the scanner found the virus.
  if (result == ArchiveResult::scanFailed) {
    ++run.stats.notScanned;
  } else if (result == ArchiveResult::createFailed || result == ArchiveResult::notFaithful ||
             result == ArchiveResult::unchecked || result == ArchiveResult::chapters ||
             result == ArchiveResult::volume) {
    ++run.stats.kept;
  } else if (result != ArchiveResult::unpackerCrcFailed && result != ArchiveResult::virusFound) {
    ++run.stats.corrupted;
  }
  ReportFailureMessage(report, archive);
  if (!archive.setAsideAs.empty()) {
    LogText(report, "   " + SetAsideText(run, archive.path, archive.setAsideAs), false);
  }
  EndScreenLineWith(run, result, archive.level.testOnly, LineEnd::problem);
  RecordOutcome(run, RecordOf(run, archive, OutcomeOf(result, archive.level.testOnly)));
}

void ReportSuccess(Run& run, const ArchiveContext& archive) {
  const bool testOnly = archive.level.testOnly;
  RunStats& stats = run.stats;
  Reporter& report = run.report;
  EndScreenLineWith(run, ArchiveResult::ok, testOnly,
                    archive.level.depth == 0 ? LineEnd::wentWell : LineEnd::problem);
  const std::string& newPath = archive.newPath;
  // A test makes no new archive: a file of its name is somebody else's.
  const int64_t newSize = testOnly ? 0 : NewArchiveSize(newPath);
  if (archive.level.depth > 0) return;

  // Counted once it has happened, so that a run stopped on the way counts
  // only what came through.
  ++stats.converted;
  const int64_t oldSize = archive.size;
  const int64_t oldK = DiskKilobytes(run, oldSize);
  const int64_t newK = DiskKilobytes(run, newSize);
  stats.oldBytes += oldSize;
  stats.oldKilobytes += oldK;
  stats.newBytes += newSize;
  stats.newKilobytes += newK;
  const std::string newName = FileNamePart(newPath);
  // The size block is written only at log level 2, and the savings are negative when the new
  // archive is the larger.
  if (report.logLevel == 2) {
    LogStampLine(report);
    const std::string shown =
        archive.sfxType.empty() ? archive.path : archive.path + "(" + archive.sfxType + ")";
    LogText(report, "   " + shown + " ==> " + newName, false);
    LogText(report, "      Old size: " + DecimalText(oldSize, 7) + "  (" + DecimalText(oldK) + "k)",
            false);
    LogText(report, "      New size: " + DecimalText(newSize, 7) + "  (" + DecimalText(newK) + "k)",
            false);
    LogTextBlank(report,
                 "      Savings:  " + DecimalText(oldSize - newSize, 7) + "  (" +
                     DecimalText(oldK - newK) + "k)",
                 false);
  }
  ListConverted(run, archive.path, newName);
  RecordOutcome(run, RecordOf(run, archive, OutcomeOf(ArchiveResult::ok, testOnly), newSize));
  // The POST= hook runs with the new path after the record is written. A non-zero code only logs
  // an error and leaves the recorded outcome as converted.
  if (const HookResult post = RunHook(run, run.settings.postHook, newPath); post.code != 0) {
    ReportError(report, archive.path + " returned an error code of " + DecimalText(post.exitCode),
                false);
  }
}
