#include "velm/programs/runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "common/report/messages.h"
#include "common/text/escaped_line.h"
#include "common/text/text.h"
#include "platform/files.h"
#include "platform/lines.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/redirect.h"
#include "platform/run_error.h"
#include "platform/signals.h"
#include "ui/run_view.h"
#include "ui/screen.h"
#include "velm/config/templates.h"
#include "velm/programs/execute.h"

namespace {

// Characters of the figure after "Memory=".
constexpr size_t kMemoryFigureWidth = 6;

/// Redirections of one child, undone in any case: input first, then output.
struct ChildRedirections {
  RedirectionRecord input;
  RedirectionRecord output;
  ChildRedirections() = default;
  ChildRedirections(const ChildRedirections&) = delete;
  ChildRedirections& operator=(const ChildRedirections&) = delete;
  ~ChildRedirections() {
    RestoreHandle(input);
    RestoreHandle(output);
  }
};

// The first few lines the programs wrote, short and escaped, for the
// record of an archive that fails: enough to tell why, never a flood.
void KeepFirstLines(std::vector<std::string>& kept, const std::string& text) {
  constexpr size_t kLines = 3;
  constexpr size_t kLineBytes = 160;
  for (const std::string& line : SplitLines(text, CarriageReturn::dropped)) {
    if (kept.size() >= kLines) return;
    if (Trim(line).empty()) continue;
    std::string shown = EscapedLine(Trim(line));
    if (shown.size() > kLineBytes) shown = shown.substr(0, kLineBytes) + "...";
    kept.push_back(std::move(shown));
  }
}

/// The screen given to a program and back on every way out: an error that
/// ends the run early must not leave its clean-up report drawn over or lost.
class ProgramOnScreen {
 public:
  ProgramOnScreen(Run& run, std::string_view commandLine) : run_(run), view_(run.view) {
    if (view_ != nullptr) errors_ = view_->ProgramStarting(commandLine);
  }
  ProgramOnScreen(const ProgramOnScreen&) = delete;
  ProgramOnScreen& operator=(const ProgramOnScreen&) = delete;
  ~ProgramOnScreen() { End(); }
  void End() {
    if (view_ == nullptr) return;
    RunView* view = view_;
    view_ = nullptr;
    KeepFirstLines(run_.state.programLines, view->ProgramEnded());
  }
  /// Where the program's standard error goes; -1 velm's own.
  int ErrorDescriptor() const { return errors_; }

 private:
  Run& run_;
  RunView* view_;
  int errors_ = -1;
};

int64_t MonotonicMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t ElapsedSeconds(const Run& run) {
  return (MonotonicMilliseconds() - run.progress.startMilliseconds) / 1000;
}

std::string TwoDigits(int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// What the message line says once a stop was asked for: the key, what is
// still done, and how to stop at once.
std::string StopNotice(const Run& run) {
  const std::string key = run.state.stopByInterrupt ? "Ctrl-C" : "Escape";
  const std::string finish = run.settings.jobs > 1 ? "the archives under way" : "this archive";
  return key + ": stopping after " + finish + "; Ctrl-C " +
         (run.state.stopByInterrupt ? "again" : "twice") + " stops at once.";
}

}  // namespace

std::string ElapsedText(const Run& run) {
  const int64_t seconds = ElapsedSeconds(run);
  const int64_t hours = seconds / 3600;
  const int64_t minutes = seconds / 60 % 60;
  if (hours > 0) {
    return std::to_string(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(seconds % 60);
  }
  return std::to_string(minutes) + ":" + TwoDigits(seconds % 60);
}

void ShowRunProgress(Run& run) {
  Progress& p = run.progress;
  if (p.startMilliseconds == 0) p.startMilliseconds = MonotonicMilliseconds();
  if (run.view == nullptr || p.found == 0) return;
  const int64_t second = ElapsedSeconds(run);
  if (second == p.shownSecond && p.shownStarted == p.started && p.shownFound == p.found) return;
  p.shownSecond = second, p.shownStarted = p.started, p.shownFound = p.found;
  run.view->Progress(p.started, p.found, ElapsedText(run));
}

void TakeStopRequest(Run& run) {
  RunState& st = run.state;
  if (st.escapePressed) return;
  const bool interrupted = InterruptCount() >= 1;
  if (!interrupted && (run.screen == nullptr || !run.screen->EscapeTyped())) return;
  st.escapePressed = true;
  st.stopByInterrupt = interrupted;
  // Ctrl-C reaches the workers too: the main process alone says it, once.
  if (!run.worker.inWorker) ShowStatus(run.report, StopNotice(run));
}

void WatchForStop(Run& run) {
  if (run.screen == nullptr) return;
  TakeStopRequest(run);
  if (run.view != nullptr && run.state.escapePressed && !run.worker.inWorker) {
    run.view->StopAsked(run.state.stopByInterrupt);
  }
  ShowRunProgress(run);
}

void ReportStopSignal(Run& run) {
  int signal = TerminationSignal();
  if (signal == 0 && InterruptCount() >= 2) signal = SIGINT;
  if (signal == 0 || run.view == nullptr) return;
  run.view->LineCut("-- Stopped");
  run.view->Line("Run stopped by " + SignalName(signal) + ".");
}

void EndRunIfSignalled() {
  if (const int signal = TerminationSignal(); signal != 0) {
    throw ProgramExit{SignalExitCode(signal)};
  }
  if (InterruptCount() >= 2) throw ProgramExit{SignalExitCode(SIGINT)};
}

std::string MemoryFigure(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"", "K", "M", "G", "T"};
  uint64_t value = bytes;
  std::string text;
  for (const char* unit : kUnits) {
    text = std::to_string(value) + unit;
    if (text.size() <= kMemoryFigureWidth) break;
    value /= 1024;
  }
  return text;
}

void ShowMemory(Run& run) {
  if (run.view == nullptr) return;
  run.view->Memory(MemoryFigure(run.child.availableMemory ? run.child.availableMemory()
                                                          : AvailableMemoryBytes()));
}

ChildResult RunProgram(Run& run, const std::string& program, const std::string& arguments,
                       const std::string& directory, ChildFiles files) {
  const std::string path = program;
  std::string text = arguments;
  ChildResult result;

  // A redirection names a file in the child's directory; NUL is the device.
  auto inDirectory = [&directory](const std::string& file) {
    if (file.empty() || directory.empty() || file[0] == '/' || EqualsNoCase(file, "NUL")) {
      return file;
    }
    return JoinPath(directory, file);
  };
  const std::string appendFile = inDirectory(TakeRedirection(">>", text));
  const std::string inputFile = inDirectory(TakeRedirection("<", text));
  const std::string outputFile = inDirectory(TakeRedirection(">", text));
  ChildRedirections redirections;
  bool inputRedirected = false;
  if (run.settings.redirect) {
    if (!appendFile.empty()) {
      RedirectHandle(1, true, appendFile, redirections.output, true);
    } else if (!outputFile.empty()) {
      RedirectHandle(1, true, outputFile, redirections.output, false);
    }
    if (!inputFile.empty()) {
      RedirectHandle(0, false, inputFile, redirections.input, false);
      inputRedirected = true;
    }
  }

  // Drawn before the screen is saved, so that the program's screen shows it.
  ShowMemory(run);
  ProgramOnScreen onScreen(run, path + " " + text);

  const int timeout = run.settings.timeoutSeconds;
  const auto& launcher = run.child.startChild;
  const ChildStarter start = [&launcher, &directory, inputRedirected, timeout, files](
                                 const std::string& child, const std::vector<std::string>& args) {
    return launcher ? launcher(child, args, directory, inputRedirected, timeout)
                    : RunChild(child, args, directory, inputRedirected, timeout, files);
  };
  ChildOutcome outcome;
  const WhileChildRuns watch([&run] { WatchForStop(run); });
  {
    const ChildErrorsTo errors(onScreen.ErrorDescriptor());
    result.execResult = ExecuteCommand(path, text, false, start, &outcome);
  }

  RestoreHandle(redirections.input);
  RestoreHandle(redirections.output);

  if (result.execResult == 0) {
    result.exitCode = outcome.returnWord;
    // A child stopped by the time limit never counts as a success.
    if (outcome.timedOut && result.exitCode == 0) result.exitCode = 0x0200;
  }

  onScreen.End();
  ShowMemory(run);
  // A stop asked for while the child ran stays shown.
  if (run.view != nullptr && run.state.escapePressed && !run.worker.inWorker) {
    run.view->ShowMessage(StopNotice(run), run.report.messageAttribute, false);
    run.view->StopAsked(run.state.stopByInterrupt);
  }
  if (outcome.hostError == ENOMEM) {
    ReportFatal(run.report, "Insufficient memory to execute VELM.", ExitCode::noMemory);
  }
  result.timedOut = outcome.timedOut;
  if (outcome.timedOut) {
    ReportError(run.report,
                FileNamePart(path) + " did not finish within " + std::to_string(timeout) +
                    " seconds and was stopped",
                true);
  }
  EndRunIfSignalled();
  return result;
}
