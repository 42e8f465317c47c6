/*
 * A dry-run counterpart of converting one archive: it runs the same admission checks, counts the
 * archive as taken up, and shows a "Would" line and a log line without unpacking or packing
 * anything. Its bookkeeping mirrors a real conversion, so later specifications in the same run
 * skip what it would have made or removed.
 */
#include "velm/driver/plan.h"

#include "common/report/messages.h"
#include "common/text/text.h"
#include "ui/run_view.h"
#include "velm/driver/admission.h"
#include "velm/driver/archive_report.h"
#include "velm/driver/outcome_log.h"
#include "velm/driver/replace.h"
#include "velm/programs/catalogue.h"

ArchiveOutcome PlanArchive(Run& run, const WalkLevel& level, const FoundArchive& found) {
  ArchiveContext archive = MakeArchiveContext(run, level, found);
  const bool testOnly = level.testOnly;
  archive.nestedBefore = run.stats.nested;
  const ArchiveType* unpacker = PrepareArchive(run, archive);
  if (!unpacker) return archive.outcome;
  if (!UnpackerUsable(run, *unpacker)) {
    archive.outcome.result = UnusableUnpackerResult(run, *unpacker);
    ReportFailure(run, archive);
    return archive.outcome;
  }
  if (NewNameTooLong(run, archive) || TargetTaken(run, archive)) return archive.outcome;

  const std::string& newPath = archive.newPath;
  ++run.stats.takenUp;
  ++run.stats.converted;
  ShowHeading(run, archive.directory, 0);
  ShowProgressLine(run, archive);
  run.view->ArchiveEnded(testOnly ? "-- Would test" : "-- Would convert", LineEnd::wentWell);
  const std::string shown =
      archive.sfxType.empty() ? archive.path : archive.path + "(" + archive.sfxType + ")";
  LogText(run.report,
          "   " + shown + (testOnly ? " would be tested" : " ==> " + FileNamePart(newPath)), false);
  if (!testOnly) {
    // This is the same set a real top-level install adds to, so the walk treats the planned name
    // as already made.
    run.madeArchives.insert(newPath);
    // The run would not find the original again under another specification.
    if (newPath != archive.path && DropsOriginal(archive)) run.plannedAway.insert(archive.path);
  }
  // Any archive that gets this far is recorded as ok, tested or converted according to testOnly.
  RecordOutcome(run, RecordOf(run, archive, OutcomeOf(ArchiveResult::ok, testOnly)));
  return archive.outcome;
}
