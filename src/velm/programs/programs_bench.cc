// Prints the cost of the per-candidate and per-child helpers of the outside
// programs: the "Memory=" display, template expansion and the direct child run.
#include <chrono>
#include <memory>
#include <cstdio>

#include "platform/process.h"
#include "ui/run_view.h"
#include "ui/screen.h"
#include "velm/config/templates.h"
#include "velm/programs/runner.h"

namespace {

// Runs `f` `calls` times back to back on the steady clock and divides the total time by the count,
// so `calls` must be above zero.
template <typename F>
double NanosecondsPerCall(int calls, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration<double, std::nano>(elapsed).count() / calls;
}

}  // namespace

int main() {
  MemoryScreen screen;
  // ShowMemory returns at once without a view, so the bench gives it a screen view to measure the
  // drawing as well.
  const std::unique_ptr<RunView> view = MakeScreenView(screen);
  Run run;
  run.view = view.get();
  std::printf("ShowMemory:      %10.0f ns/call\n",
              NanosecondsPerCall(200000, [&] { ShowMemory(run); }));
  // The expanded sizes are summed and fed to the exit status, so the result of each expansion is
  // used.
  size_t sink = 0;
  std::printf("ExpandTemplate:  %10.0f ns/call\n", NanosecondsPerCall(200000, [&] {
                sink += ExpandTemplate("/srv/archives/some dir/OLD.ZIP",
                                       "x -y -i %1 %P%N.%E >%TEMP%/log.txt")
                            .size();
              }));
  run.report.stream = nullptr;
  // Only 200 calls here, since each one starts a process.
  std::printf("RunChild true:   %10.0f ns/call\n",
              NanosecondsPerCall(200, [&] { RunChild("/bin/true", {}, "", false, 0); }));
  // RunProgram wraps the same child with redirections, the screen save, the echo and two memory
  // displays, so the gap between these two figures is that overhead.
  std::printf("RunProgram true: %10.0f ns/call\n",
              NanosecondsPerCall(200, [&] { (void)RunProgram(run, "/bin/true", ""); }));
  return sink == 0;
}
