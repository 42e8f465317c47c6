#include "velm/driver/progress_line.h"

#include "common/text/escaped_line.h"
#include "common/text/text.h"
#include "ui/screen.h"

namespace {

constexpr int kArrowColumn = 22;
constexpr int kOutcomeColumn = 42;

}  // namespace

void ShowProgress(Run& run, int depth, const std::string& text) {
  Screen& screen = *run.screen;
  if (depth == 0) screen.HighVideo();
  screen.Write(text);
  screen.LowVideo();
}

std::string PathFromStart(const Run& run, const std::string& path) {
  const std::string start = run.state.startDirectory + "/";
  if (start.size() > 1 && path.rfind(start, 0) == 0) return path.substr(start.size());
  return path;
}

std::string SetAsideText(const Run& run, const std::string& path, const std::string& now) {
  if (DirectoryPart(now) == DirectoryPart(path)) return "kept as " + EscapedLine(FileNamePart(now));
  return "moved to " + EscapedLine(PathFromStart(run, now));
}

void ShowProgressLine(Run& run, const ArchiveContext& archive) {
  Screen& screen = *run.screen;
  const int depth = archive.level.depth;
  const std::string sfxMark = archive.sfxType.empty() ? "" : "(" + archive.sfxType + ")";
  const int nameColumns = kArrowColumn - 4 - static_cast<int>(sfxMark.size());
  const bool placed = depth == 0 && run.state.placeInLines;
  const std::string name = placed ? PathFromStart(run, archive.path) : archive.name;
  // A line end in a name must not end the line on a transcript.
  ShowProgress(run, depth, "  " + screen.ShownName(EscapedLine(name), nameColumns));
  screen.Write(sfxMark);
  screen.GotoXY(kArrowColumn, screen.WhereY());
  ShowProgress(run, depth, "==>  ");
  const int newColumns = kOutcomeColumn - kArrowColumn - 6;
  ShowProgress(run, depth,
               archive.level.testOnly
                   ? "<TESTING>"
                   : screen.ShownName(EscapedLine(FileNamePart(archive.newPath)), newColumns));
  screen.GotoXY(kOutcomeColumn, screen.WhereY());
}
