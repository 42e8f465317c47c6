#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/report/console.h"

class Screen;

// What a run shows as it goes, told as events: the driver says what
// happened, a view decides where and how it stands. The screen's view draws
// it; a worker's view sends it to the main process, which tells it to its own.
// The messages of the reporter come the same way (Console).

/// What an archive's line shows; the names are escaped already.
struct ArchiveLine {
  int depth = 0;         ///< 0 at the top level, shown in high intensity
  std::string name;      ///< the archive's name, or its path from the start directory
  std::string sfxType;   ///< the type of a self-extracting archive; empty for others
  std::string newName;   ///< the new archive's name
  bool testing = false;  ///< /T: "<TESTING>" stands for the new name
};

/// An archive of the list after the summary.
struct ListedProblem {
  std::string name;  ///< its path from the start directory, escaped already
  std::string why;   ///< "  -- " and where it is now; empty: where it was
};

/// The archives of the list that ended for one reason.
struct ProblemGroup {
  std::string heading;  ///< the reason and how many: "archive is corrupt: 2"
  std::vector<ListedProblem> problems;
  std::string hint;  ///< what would convert them, a line of its own; empty: none
};

/// How an archive's line ends.
enum class LineEnd : uint8_t {
  problem,   ///< shown wherever the lines go
  wentWell,  ///< a transcript of problems only leaves it out
  virus,     ///< blinks
};

/// What of the run's lines a screen that is gone when the program ends
/// leaves behind.
enum class Stays : uint8_t {
  summary,     ///< the summary and what follows it
  everything,  ///< every line from the start (a plan)
};

class RunView : public Console {
 public:
  /// True when a person watches the lines on a screen; false for a
  /// transcript that is read later.
  virtual bool Watched() const = 0;
  /// The archives' window is cleared for the run's lines; `stays` says
  /// which of them stay once the screen is gone.
  virtual void RunStarted(Stays stays) = 0;

  /// A directory's heading (escaped already) before its first archive, after
  /// a blank line when `blankBefore`.
  virtual void Heading(std::string_view directory, int depth, bool blankBefore) = 0;
  /// An archive's line up to the column of its outcome.
  virtual void ArchiveStarted(const ArchiveLine& line) = 0;
  /// Ends the archive's line with the words of its outcome.
  virtual void ArchiveEnded(std::string_view words, LineEnd end) = 0;
  /// Ends the line under way, if there is one, with `words` (a stop).
  virtual void LineCut(std::string_view words) = 0;
  /// The archives inside an archive get a window of their own until
  /// NestedEnded, which gives the lines under it back.
  virtual void NestedStarted() = 0;
  virtual void NestedEnded() = 0;
  /// A line of text of its own.
  virtual void Line(std::string_view text) = 0;
  /// What a program run for an archive wrote, shown below the line under way.
  virtual void ChildWrote(std::string_view text) = 0;
  /// The summary follows: what is shown from here on is the closing text.
  virtual void SummaryStarted() = 0;
  /// The archives not converted, under `title`, by reason: all of them, or
  /// on a screen that leaves its closing text in the scrollback, the first
  /// screenful and the name of `log`, a log file that tells of every one
  /// (empty: none). Each group's heading and hint always show.
  virtual void ProblemList(std::string_view title, const std::vector<ProblemGroup>& groups,
                           std::string_view log) = 0;
  /// The run is over: one blank, where DOS left its cursor, and all shown.
  virtual void RunEnded() = 0;
  /// The run-time error that ends the run, at the foot of the screen.
  virtual void RunError(std::string_view text) = 0;

  // What a person watching the screen sees in the banner's frame; a view
  // without one lets them pass.
  /// `started` of `found` archives and the time since the run began.
  virtual void Progress(uint64_t started, uint64_t found, std::string_view elapsed) = 0;
  /// The archives that workers convert; none clears the row.
  virtual void AtWork(const std::vector<std::string>& names) = 0;
  /// The memory the programs have ("Memory=").
  virtual void Memory(std::string_view figure) = 0;
  /// A stop was asked for, by Ctrl-C or else by Escape.
  virtual void StopAsked(bool byInterrupt) = 0;

  /// A program starts with `commandLine`: the screen is its own until
  /// ProgramEnded, which gives it back as it was, with the latest figures.
  /// Returns where the program's standard error goes: a descriptor, or -1
  /// for velm's own.
  virtual int ProgramStarting(std::string_view commandLine) = 0;
  /// Returns what the program wrote to its standard error where the view
  /// read it (a transcript, a worker); empty where it wrote to the terminal.
  virtual std::string ProgramEnded() = 0;
};

/// The view that draws on `screen`, which outlives it.
std::unique_ptr<RunView> MakeScreenView(Screen& screen);
