/*
 * Formats paths for the user and starts an archive's progress line on the screen.
 */
#include "velm/driver/progress_line.h"

#include "common/text/escaped_line.h"
#include "common/text/text.h"
#include "ui/archive_line.h"

std::string PathFromStart(const Run& run, const std::string& path) {
  const std::string start = run.state.startDirectory + "/";
  // The size check skips an empty start directory, whose prefix is just "/"; with start /w, the
  // path /w/d/a.zip shows as d/a.zip.
  if (start.size() > 1 && path.rfind(start, 0) == 0) return path.substr(start.size());
  return path;
}

std::string SetAsideText(const Run& run, const std::string& path, const std::string& now) {
  if (DirectoryPart(now) == DirectoryPart(path)) return "kept as " + EscapedLine(FileNamePart(now));
  return "moved to " + EscapedLine(PathFromStart(run, now));
}

void ShowProgressLine(Run& run, const ArchiveContext& archive) {
  const int depth = archive.level.depth;
  // Only top-level archives carry their place; nested ones show their own name.
  const bool placed = depth == 0 && run.state.placeInLines;
  // A line end in a name must not end the line on a transcript.
  StartArchiveLine(*run.screen,
                   {depth, EscapedLine(placed ? PathFromStart(run, archive.path) : archive.name),
                    archive.sfxType, EscapedLine(FileNamePart(archive.newPath)),
                    archive.level.testOnly});
}
