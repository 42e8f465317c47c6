#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/lines.h"
#include "platform/run_error.h"
#include "platform/signals.h"
#include "platform/volume_label.h"
#include "platform/work_mark.h"
#include "ui/run_view.h"
#include "ui/screen.h"
#include "velm/config/banner.h"
#include "velm/config/config_file.h"
#include "velm/config/options.h"
#include "velm/driver/handle_archive.h"
#include "velm/driver/main_sequence.h"
#include "velm/driver/outcome_log.h"
#include "velm/driver/report_command.h"
#include "velm/exit/cleanup.h"
#include "velm/programs/program_list.h"
#include "velm/programs/runner.h"
#include "velm/run.h"

namespace {

// A run-time error is shown in velm's own words once everything is cleaned
// up; what failed on which file is added to `detail`, for standard error once
// the screen is gone (a terminal's alternate screen would take it along).
ExitCode ReportAfterCleanup(Run& run, const RunError& error, std::string& detail) {
  ReportRunError(run, error.code, error.segment, error.offset);
  detail += std::string(error.what()) + "\n";
  return ExitCode::runError;
}

bool NameExists(const std::string& name) {
  uint8_t attributes = 0;
  return GetAttributes(name, &attributes) == 0;
}

// How a run, or a worker's archive, ended: its exit code, a run-time error to
// report after the clean-up, or any other exception (no memory left, a
// library's), which ends it as a run-time error does.
struct Ending {
  ExitCode code = ExitCode::ok;
  std::optional<RunError> failure;
  std::optional<std::string> internal;
};

template <typename Body>
Ending Guarded(Body body) {
  Ending ending;
  try {
    ending.code = body();
  } catch (const ProgramExit& exit) {
    ending.code = exit.code;
  } catch (const RunError& error) {
    ending.failure = error;
  } catch (const std::exception& error) {
    ending.internal = error.what();
  } catch (...) {
    ending.internal = "unknown exception";
  }
  return ending;
}

// --programs: where a run finds each program of the configuration, one path a
// line on standard output (a list for velmsum); what it cannot find on
// standard error.
ExitCode ListPrograms(const std::string& configPath) {
  std::unique_ptr<Screen> screen = MakePlainScreen(stderr);
  Run run;
  run.screen = screen.get();
  run.report.console = screen.get();
  std::vector<ConfiguredProgram> programs;
  auto [code, failure, internal] = Guarded([&] {
    ReadConfigurationToList(run, configPath);
    programs = FindConfiguredPrograms(run);
    return ExitCode::ok;
  });
  screen->Shutdown();
  if (failure) {
    std::fprintf(stderr, "velm: %s\n", failure->what());
    return ExitCode::runError;
  }
  if (internal) {
    std::fprintf(stderr, "velm: internal error: %s\n", internal->c_str());
    return ExitCode::runError;
  }
  std::set<std::string> listed;
  for (const ConfiguredProgram& program : programs) {
    if (program.path.empty()) {
      // The scanner is looked for only with /V, where a missing one is said.
      if (program.line != "/V") {
        std::fprintf(stderr, "velm: %s (%s) not found\n", program.name.c_str(),
                     program.line.c_str());
      }
    } else if (listed.insert(program.path).second) {
      std::printf("%s\n", program.path.c_str());
    }
  }
  return code;
}

// Options that end velm before anything is set up; nothing when it runs.
std::optional<ExitCode> AnswerWithoutRunning(const CommandLine& line) {
  switch (line.request) {
    case Request::help:
      PrintHelp(stdout);
      return ExitCode::ok;
    case Request::version: {
      std::puts("VELM (tm) Version " VELM_VERSION);
      // Which VELM.CFG a run started here would read, so that a user can
      // see that it is the intended one.
      Run run;
      run.state.startDirectory = CurrentDirectory();
      const std::string config = LocateConfiguration(run);
      std::printf("Configuration file: %s\n", config.empty() ? "not found" : config.c_str());
      return ExitCode::ok;
    }
    case Request::refused:
      std::fputs(UsageText(line).c_str(), stderr);
      return ExitCode::usage;
    case Request::programs:
      return ListPrograms(line.programsConfig);
    case Request::report:
      return RunReportRequest(line.arguments, line.html);
    case Request::run:
      break;
  }
  return std::nullopt;
}

// A worker process (/Jn) converts one archive and cleans up after it; the
// main process shows what it wrote and ends the run with its code.
ExitCode ConvertInWorker(Run& run, const WalkLevel& level, const FoundArchive& found) {
  auto [code, failure, internal] = Guarded([&] {
    HandleArchive(run, level, found);
    return ExitCode::ok;
  });
  // A signal ended it: its line says so; the main process names the signal.
  const bool signalled = static_cast<int>(code) > static_cast<int>(SignalExitCode(0));
  if (signalled) run.view->LineCut("-- Stopped");
  try {
    WorkerCleanup(run);
  } catch (const RunError& error) {
    if (!failure) failure = error;
  } catch (const std::exception& error) {
    if (!internal) internal = error.what();
  }
  std::string detail;
  if (failure) code = ReportAfterCleanup(run, *failure, detail);
  if (internal) {
    detail += "velm: internal error: " + *internal + "\n";
    code = ExitCode::runError;
  }
  for (const std::string& line : SplitLines(detail, CarriageReturn::dropped)) run.view->Line(line);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  SetProgramArgument(argv[0]);
  const CommandLine line =
      ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), NameExists);
  if (const std::optional<ExitCode> answered = AnswerWithoutRunning(line)) {
    return static_cast<int>(*answered);
  }

  InstallSignalHandlers();
  // Quiet is for lines that are read later (cron's mail): no screen.
  std::unique_ptr<Screen> screen =
      line.quiet ? MakePlainScreen(stderr, Detail::problems) : MakeHostScreen(stderr);
  const std::unique_ptr<RunView> view = MakeScreenView(*screen);
  Run run;
  run.screen = screen.get();
  run.view = view.get();
  run.labels = &HostVolumeLabels();
  run.report.console = view.get();
  run.configured.dryRun = line.dryRun;
  run.configured.shardIndex = line.shard.index;
  run.configured.shardCount = line.shard.count;
  SetHostsGone(line.hostsGone);
  run.configured.quiet = line.quiet;
  // Without headings, each line names its archive by its path.
  run.state.placeInLines = line.quiet;
  run.worker.convert = ConvertInWorker;
  run.state.commandLine.assign(argv + 1, argv + argc);

  auto [code, failure, internal] = Guarded([&] { return RunVelm(run, line.arguments); });

  std::string detail;
  try {
    ReportStopSignal(run);
    ExitCleanup(run);
    if (failure) code = ReportAfterCleanup(run, *failure, detail);
  } catch (const RunError& error) {
    code = ReportAfterCleanup(run, failure ? *failure : error, detail);
  } catch (const std::exception& error) {
    if (!internal) internal = error.what();
  } catch (...) {
    if (!internal) internal = "unknown exception";
  }
  // Anything else that went wrong (no memory left, a library's exception)
  // ends the run as a run-time error does, after the same clean-up.
  if (internal) code = ExitCode::runError;
  // A run that ended early still tells a script reading VELMJSON how it ended.
  try {
    RecordSummary(run, code);
  } catch (const RunError& error) {
    code = ReportAfterCleanup(run, error, detail);
  } catch (const std::exception& error) {
    if (!internal) internal = error.what();
    code = ExitCode::runError;
  }
  screen->Shutdown();
  // After the terminal is itself again, so that the message stays readable.
  if (internal) detail += "velm: internal error: " + *internal + "\n";
  std::fputs(detail.c_str(), stderr);
  return static_cast<int>(code);
}
