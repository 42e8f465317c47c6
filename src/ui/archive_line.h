#pragma once

#include <string>
#include <string_view>

#include "ui/screen.h"

// How an archive's line stands on the screen and in the transcript: its name,
// "==>" at one column, the new name, its outcome at another; and the heading
// of a directory. The driver says what the line holds, this says where.

/// What an archive's line shows; the names are escaped already.
struct ArchiveLine {
  int depth = 0;        ///< 0 at the top level, shown in high intensity
  std::string name;     ///< the archive's name, or its path from the start directory
  std::string sfxType;  ///< the type of a self-extracting archive; empty for others
  std::string newName;  ///< the new archive's name
  bool testing = false; ///< /T: "<TESTING>" stands for the new name
};

/// Writes the line up to the column of its outcome.
void StartArchiveLine(Screen& screen, const ArchiveLine& line);
/// Ends the line with the outcome's words, blinking for a virus.
void EndArchiveLine(Screen& screen, std::string_view words, bool blink = false);
/// Text of the line at the cursor: high intensity at the top level.
void ShowLineText(Screen& screen, int depth, std::string_view text);
/// A directory's heading (escaped already) on a line of its own, after a
/// blank line when `blankBefore`: high intensity at the top level.
void ShowDirectoryHeading(Screen& screen, std::string_view directory, int depth,
                          bool blankBefore);
