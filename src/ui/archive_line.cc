/*
 * Lays out an archive's line in fixed columns: the name field from column 1, "==>" at column 22
 * and the outcome at column 42, with top-level text in high intensity. StartArchiveLine leaves the
 * cursor at the outcome column, and EndArchiveLine writes the words there and ends the line.
 */
#include "ui/archive_line.h"

namespace {

constexpr int kArrowColumn = 22;
constexpr int kOutcomeColumn = 42;
constexpr uint8_t kBlink = 0x80;

}  // namespace

void ShowLineText(Screen& screen, int depth, std::string_view text) {
  if (depth == 0) screen.HighVideo();
  screen.Write(text);
  // Always back to low intensity, so that following text is plain.
  screen.LowVideo();
}

void StartArchiveLine(Screen& screen, const ArchiveLine& line) {
  const std::string sfxMark = line.sfxType.empty() ? "" : "(" + line.sfxType + ")";
  // Two leading blanks and at least two columns before the arrow; example with "(ZIP)": 22 − 4 − 5
  // = 13 columns for the name.
  const int nameColumns = kArrowColumn - 4 - static_cast<int>(sfxMark.size());
  ShowLineText(screen, line.depth, "  " + screen.ShownName(line.name, nameColumns));
  screen.Write(sfxMark);
  screen.GotoXY(kArrowColumn, screen.WhereY());
  ShowLineText(screen, line.depth, "==>  ");
  // 42 − 22 − 6 = 14 columns: "==>  " takes 5, leaving a blank before the outcome.
  const int newColumns = kOutcomeColumn - kArrowColumn - 6;
  ShowLineText(screen, line.depth,
               line.testing ? "<TESTING>" : screen.ShownName(line.newName, newColumns));
  screen.GotoXY(kOutcomeColumn, screen.WhereY());
}

void EndArchiveLine(Screen& screen, std::string_view words, bool blink) {
  const uint8_t attribute = screen.Attribute();
  // The blink bit is added only for this text and the old attribute comes back, so the next line
  // does not blink.
  screen.SetAttribute(blink ? attribute | kBlink : attribute);
  screen.Write(words);
  screen.SetAttribute(attribute);
  screen.WriteLine();
}

void ShowDirectoryHeading(Screen& screen, std::string_view directory, int depth,
                          bool blankBefore) {
  if (blankBefore) screen.WriteLine();
  if (depth == 0) {
    screen.HighVideo();
  } else {
    screen.LowVideo();
  }
  screen.WriteLine(directory);
  screen.LowVideo();
}
