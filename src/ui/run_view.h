#pragma once

#include <memory>
#include <string>
#include <string_view>

class Screen;

// What a run shows as it goes, told as events: the driver says what
// happened, a view decides where and how it stands. The screen's view draws
// it; a worker's view sends it to the main process, which tells it to its own.

/// What an archive's line shows; the names are escaped already.
struct ArchiveLine {
  int depth = 0;        ///< 0 at the top level, shown in high intensity
  std::string name;     ///< the archive's name, or its path from the start directory
  std::string sfxType;  ///< the type of a self-extracting archive; empty for others
  std::string newName;  ///< the new archive's name
  bool testing = false; ///< /T: "<TESTING>" stands for the new name
};

/// How an archive's line ends.
enum class LineEnd : uint8_t {
  problem,   ///< shown wherever the lines go
  wentWell,  ///< a transcript of problems only leaves it out
  virus,     ///< blinks
};

class RunView {
 public:
  virtual ~RunView() = default;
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
  /// The run-time error that ends the run, at the foot of the screen.
  virtual void RunError(std::string_view text) = 0;
};

/// The view that draws on `screen`, which outlives it.
std::unique_ptr<RunView> MakeScreenView(Screen& screen);
