#include "velm/driver/main_sequence.h"

#include <algorithm>
#include <csignal>

#include "common/report/dates.h"
#include "common/report/messages.h"
#include "common/text/escaped_line.h"
#include "common/text/text.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "ui/run_view.h"
#include "velm/config/banner.h"
#include "velm/config/config_file.h"
#include "velm/config/resolve_settings.h"
#include "velm/config/switches.h"
#include "velm/driver/archive_report.h"
#include "velm/driver/handle_archive.h"
#include "velm/driver/outcome_log.h"
#include "velm/driver/plan.h"
#include "velm/driver/problem_list.h"
#include "velm/driver/walk.h"
#include "velm/driver/workers.h"
#include "velm/programs/catalogue.h"
#include "velm/programs/hooks.h"
#include "velm/programs/runner.h"

namespace {

void SummaryLine(RunView& view, const std::string& label, uint64_t count, int width) {
  view.Line(label + UnsignedText(count, width));
}

void SizeLine(RunView& view, const std::string& label, int64_t bytes, int64_t kilobytes) {
  view.Line(label + DecimalText(bytes, 7) + " bytes  (" + DecimalText(kilobytes) + "k)");
}

// The first stages of a run: settings read, switches applied, screen drawn.
std::vector<std::string> StartRun(Run& run, const std::vector<std::string>& arguments) {
  run.report.pictures = ChooseLogPictures();
  OpenLog(run.report);
  run.state.startDirectory = CurrentDirectory();
  run.state.clusterBytes = ClusterBytes(run.state.startDirectory);
  ShowBanner(run);
  ShowRunProgress(run);  // the clock starts
  // After the banner, which clears the screen, so that the message stands
  // there. A run without its records would convert and delete unrecorded.
  if (const std::string problem = LogProblem(run.report); !problem.empty()) {
    ShowStatus(run.report, problem);
    ReportFatal(run.report, kRecordsUnusable, ExitCode::recordUnusable);
  }
  OpenOutcomeLog(run);
  ReadConfiguration(run);
  std::vector<std::string> specs;
  if (!arguments.empty()) specs = ApplyCommandLine(run, arguments);
  ResolveSettings(run);
  OpenFixList(run);
  if (!FindScanner(run)) DropVirusScan(run);
  ShowSwitches(run);
  ShowMemory(run);
  // One found where velm was started may have come with the files there:
  // whoever runs velm sees which one is used before any of its lines runs.
  LogRawLine(run.report, "Configuration file: " + run.state.configPath,
             run.state.configDirectory == run.state.startDirectory);
  if (run.settings.dryRun) {
    LogText(run.report, "Dry run: the plan only, no program runs and nothing is changed.", true);
  }
  return specs;
}

bool HasWildcard(const std::string& spec) {
  return FileNamePart(spec).find_first_of("*?") != std::string::npos;
}

// A file named without a wildcard that is not there is work left undone.
void ReportNotFound(Run& run, const std::string& spec) {
  ReportError(run.report, "File not found: " + spec, true);
  ++run.stats.notFound;
  run.problems.push_back(
      {AbsolutePath(spec), Outcome::notFound, SkipReason::none, 2 * run.progress.started + 1});
}

// After Escape or a Ctrl-C the remaining specifications are still walked,
// taking nothing up, so that the summary can say how much was left alone.
void SpecificationLoop(Run& run, const ArchiveHandler& handler) {
  std::string spec;
  while (NextSpec(run, &spec)) {
    EndRunIfSignalled();
    if (ExtensionOf(spec).empty()) {
      ReportError(run.report, "No extension given for " + spec, true);
      continue;
    }
    if (!CheckSpecType(run, spec)) continue;
    const WalkLevel level = TopLevel(run, spec);
    const uint64_t matchedBefore = run.progress.matched;
    if (run.settings.recurse) {
      WalkTree(run, level, spec, handler);
    } else {
      WalkSpec(run, level, spec, handler);
    }
    if (!HasWildcard(spec) && run.progress.matched == matchedBefore) ReportNotFound(run, spec);
  }
}

// With /Jn, the archives go to worker processes; a dry run plans in one.
void ConvertEverySpecification(Run& run) {
  if (run.settings.dryRun || run.settings.jobs <= 1 || !run.worker.convert) {
    SpecificationLoop(run, run.settings.dryRun ? PlanArchive : HandleArchive);
    return;
  }
  // Lines come in the order the archives finish: each carries its place.
  if (!run.view->Watched()) run.state.placeInLines = true;
  WorkerPool pool(run, run.settings.jobs);
  run.worker.awaitDirectory = [&pool](const std::string& dir) { pool.WaitForDirectory(dir); };
  try {
    SpecificationLoop(run, [&pool](Run&, const WalkLevel& level, const FoundArchive& found) {
      pool.Convert(level, found);
      return ArchiveOutcome{};
    });
    pool.Finish();
  } catch (...) {
    run.worker.awaitDirectory = nullptr;
    throw;
  }
  run.worker.awaitDirectory = nullptr;
  // Workers end in any order; the list after the summary is in the order found.
  std::stable_sort(run.problems.begin(), run.problems.end(),
                   [](const Problem& a, const Problem& b) { return a.order < b.order; });
}

// What a dry run found: no sizes, since nothing was packed.
void PrintPlanSummary(Run& run) {
  RunView& view = *run.view;
  const RunStats& s = run.stats;
  SummaryLine(view, run.settings.testOnly ? "Would test:    " : "Would convert: ", s.converted, 7);
  if (s.sfx > 0) SummaryLine(view, "Sfx:           ", s.sfx, 7);
  if (s.corrupted > 0) SummaryLine(view, "Would fail:    ", s.corrupted, 7);
  if (s.skipped > 0) SummaryLine(view, "Would skip:    ", s.skipped, 7);
  if (s.ageSkipped > 0) SummaryLine(view, "Age skip:      ", s.ageSkipped, 7);
  if (s.unsearched > 0) SummaryLine(view, "Unsearched:    ", s.unsearched, 7);
  if (s.notTakenUp > 0) SummaryLine(view, "Not taken up:  ", s.notTakenUp, 7);
}

// What a plan cannot tell, and that it is one.
void PrintPlanEnd(Run& run) {
  RunView& view = *run.view;
  view.Line({});
  if (run.settings.convertNested && run.stats.converted > 0) {
    view.Line("Nested archives are examined when converted.");
  }
  view.Line("Dry run: nothing was run or changed.");
}

}  // namespace

void PrintSummary(Run& run) {
  RunView& view = *run.view;
  const RunStats& s = run.stats;
  if (run.settings.testOnly) {
    SummaryLine(view, "Tested good: ", s.converted, 5);
    if (s.sfx > 0) SummaryLine(view, "Sfx:         ", s.sfx, 7);
    SummaryLine(view, "Corrupted:   ", s.corrupted, 5);
    SummaryLine(view, "Infected:    ", s.infected, 5);
    if (s.unsearched > 0) SummaryLine(view, "Unsearched:  ", s.unsearched, 5);
    if (s.notTakenUp > 0) SummaryLine(view, "Not taken up:", s.notTakenUp, 5);
    if (s.notScanned > 0) SummaryLine(view, "Not scanned: ", s.notScanned, 5);
    if (s.kept > 0) SummaryLine(view, "Kept as is:  ", s.kept, 5);
    return;
  }
  SummaryLine(view, "Converted: ", s.converted, 7);
  if (s.sfx > 0) SummaryLine(view, "Sfx:       ", s.sfx, 7);
  if (s.nested > 0) SummaryLine(view, "Nested:    ", s.nested, 7);
  if (s.corrupted > 0) SummaryLine(view, "Corrupted: ", s.corrupted, 7);
  if (s.infected > 0) SummaryLine(view, "Infected:  ", s.infected, 7);
  if (s.skipped > 0) SummaryLine(view, "Skipped:   ", s.skipped, 7);
  if (s.ageSkipped > 0) SummaryLine(view, "Age skip:  ", s.ageSkipped, 7);
  if (s.unsearched > 0) SummaryLine(view, "Unsearched:", s.unsearched, 7);
  if (s.notTakenUp > 0) SummaryLine(view, "Not taken up:", s.notTakenUp, 5);
  if (s.notScanned > 0) SummaryLine(view, "Not scanned:", s.notScanned, 6);
  if (s.kept > 0) SummaryLine(view, "Kept as is:", s.kept, 7);
  view.Line({});
  SizeLine(view, "Old size:  ", s.oldBytes, s.oldKilobytes);
  SizeLine(view, "New size:  ", s.newBytes, s.newKilobytes);
  SizeLine(view, "Savings:   ", s.oldBytes - s.newBytes, s.oldKilobytes - s.newKilobytes);
}

namespace {

// The VELMLOG file when it tells of every archive of the list (the long
// form, /L), else "": the short form leaves out the archives passed over.
std::string LogOfEveryArchive(const Reporter& report) {
  if (report.logName.empty() || !report.open || report.logLevel != 2) return {};
  return EscapedLine(report.logName);
}

// The archives that failed or were skipped, after the summary.
void PrintProblems(Run& run) {
  const Settings& s = run.settings;
  const char* title = s.testOnly ? (s.dryRun ? "Would not test:" : "Not passed:")
                                 : (s.dryRun ? "Would not convert:" : "Not converted:");
  run.view->ProblemList(title, GroupedProblems(run), LogOfEveryArchive(run.report));
}

}  // namespace

ExitCode SummaryExitCode(const RunStats& stats) {
  if (stats.infected > 0) return ExitCode::virusFound;
  // A directory not searched or locked, an archive that cannot get its new
  // name, was not scanned or has no unpacker that can be used, or a file named
  // that is not there is work left undone, as much as a failed archive.
  if (stats.corrupted > 0 || stats.unsearched > 0 || stats.nameTooLong > 0 || stats.notFound > 0 ||
      stats.unlocked > 0 || stats.notScanned > 0 || stats.unusableUnpacker > 0 || stats.kept > 0) {
    return ExitCode::archiveFailed;
  }
  return ExitCode::ok;
}

ExitCode RunVelm(Run& run, const std::vector<std::string>& arguments) {
  std::vector<std::string> specs = StartRun(run, arguments);
  if (specs.empty()) ShowHelp(run);
  run.specs.arguments = std::move(specs);
  // A plan is read after the run: all of it stays where the summary does.
  run.view->RunStarted(run.settings.dryRun ? Stays::everything : Stays::summary);
  ResolveTargetType(run, run.settings.targetExtension,
                    run.settings.originalType ? IfUnusable::passOver : IfUnusable::endRun,
                    &run.state.target);

  ConvertEverySpecification(run);

  RunFixer(run);
  ShowMemory(run);
  ShowRunProgress(run);
  RunView& view = *run.view;
  view.SummaryStarted();
  if (run.stats.takenUp == 0) {
    view.Line("No matching files found.");
    view.Line({});
  }
  const RunStats& s = run.stats;
  if (run.settings.dryRun) {
    PrintPlanSummary(run);
    PrintProblems(run);
    PrintPlanEnd(run);
  } else {
    PrintSummary(run);
    PrintProblems(run);
    view.Line("Time:      " + ElapsedText(run));
  }
  view.RunEnded();
  // A run that a Ctrl-C stopped says so, after its clean finish; Escape is
  // the user's own way to end early and keeps the run's code.
  const ExitCode code = InterruptCount() > 0 ? SignalExitCode(SIGINT) : SummaryExitCode(s);
  RecordSummary(run, code);
  return code;
}
