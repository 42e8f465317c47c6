#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velm/run.h"

/// How one child ended.
struct ChildResult {
  int16_t execResult = 0;  ///< 0 when it started, else the DOS error of the start
  /// Its return word: the exit code in the low byte, in the high byte how it
  /// ended (1 a Ctrl-C, 2 any other signal), as on DOS.
  uint16_t exitCode = 0;
  bool timedOut = false;  ///< TIMEOUT= stopped it
  /// Not started, or not ended with code 0.
  bool Failed() const { return execResult != 0 || exitCode != 0; }
};

/// Runs one outside program in `directory` (empty: velm's own, the start
/// directory): takes the redirections out of `arguments` (relative names are
/// in `directory`), saves the screen, echoes the command, runs it, puts the
/// handles and screen back. A child that cannot start for lack of memory ends
/// the run with exit code 6. `files` says what the files it makes may be.
[[nodiscard]] ChildResult RunProgram(Run& run, const std::string& program,
                                     const std::string& arguments,
                                     const std::string& directory = "",
                                     ChildFiles files = ChildFiles::asUmask);

/// Ends the run with 128 + the signal (ProgramExit) when SIGTERM, SIGHUP or a
/// second Ctrl-C asked for it. Called after each child and at the safe points
/// of the walk, where no archive is half replaced.
void EndRunIfSignalled();

/// Notices a request to stop (Escape, a first Ctrl-C): no further archive
/// starts, and the message line says so at once. Also called while a child
/// runs. Shows the Escape notice whenever a stop was asked for.
void WatchForStop(Run& run);
/// Takes a stop asked for by Escape or a first Ctrl-C: no archive starts any
/// more, and the message line says which key and what is still done.
void TakeStopRequest(Run& run);

/// "n of m archives" and the time since the run began, inside the banner's
/// frame (row 4), on a screen that a person watches; redrawn when a figure
/// changes. `m` counts the top-level candidates of the directories walked so
/// far.
void ShowRunProgress(Run& run);

/// The time since the run began as "m:ss" (or "h:mm:ss").
std::string ElapsedText(const Run& run);

/// The last line of a run that a signal ended: the line under way finished,
/// then which signal stopped the run. Nothing when no signal did.
void ReportStopSignal(Run& run);

/// "Memory=" and the memory available to children at row 6, column 67.
void ShowMemory(Run& run);

/// The memory figure of "Memory=": bytes, else kilobytes ("K"), else
/// megabytes ("M"), whichever is the finest that fits in 6 characters.
std::string MemoryFigure(uint64_t bytes);
