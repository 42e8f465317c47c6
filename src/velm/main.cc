#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/run_error.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/volume_label.h"
#include "velm/config/banner.h"
#include "velm/driver/main_sequence.h"
#include "velm/driver/outcome_log.h"
#include "velm/exit/cleanup.h"
#include "velm/programs/memory.h"
#include "velm/run.h"

namespace {

constexpr int kRunErrorExitCode = 7;

// A run-time error is shown in velm's own words once everything is cleaned up.
int ReportAfterCleanup(Run& run, const RunError& error) {
  ReportRunError(run, error.code, error.segment, error.offset);
  std::fprintf(stderr, "%s\n", error.what());
  return kRunErrorExitCode;
}

}  // namespace

int main(int argc, char** argv) {
  SetProgramArgument(argv[0]);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--help") {
    PrintHelp(stdout);
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::puts("VELM (tm) Version 6.6a");
    return 0;
  }

  InstallSignalHandlers();
  std::unique_ptr<Screen> screen = MakeHostScreen(stderr);
  HostMemory memory;
  Run run;
  run.screen = screen.get();
  run.labels = &HostVolumeLabels();
  run.child.memory = &memory;
  run.report.screen = screen.get();

  int code = 0;
  std::optional<RunError> failure;
  try {
    code = RunVelm(run, arguments);
  } catch (const ProgramExit& exit) {
    code = exit.code;
  } catch (const RunError& error) {
    failure = error;
  }

  try {
    ExitCleanup(run);
    if (failure) code = ReportAfterCleanup(run, *failure);
  } catch (const RunError& error) {
    code = ReportAfterCleanup(run, error);
  }
  // A run that ended early still tells a script reading VELMJSON how it ended.
  RecordSummary(run, code);
  screen->Shutdown();
  return code;
}
