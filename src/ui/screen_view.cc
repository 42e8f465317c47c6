#include <vector>

#include "ui/run_view.h"
#include "ui/screen.h"

namespace {

// Where an archive's line puts "==>" and its outcome, so that a screen of
// lines reads as a table.
constexpr int kArrowColumn = 22;
constexpr int kOutcomeColumn = 42;
constexpr uint8_t kBlink = 0x80;
// The nested archives' window: the lines under the message line.
constexpr int kNestedTop = 10;

// Text of the line at the cursor: high intensity at the top level.
void ShowLineText(Screen& screen, int depth, std::string_view text) {
  if (depth == 0) screen.HighVideo();
  screen.Write(text);
  screen.LowVideo();
}

class ScreenView : public RunView {
 public:
  explicit ScreenView(Screen& screen) : screen_(screen) {}

  void Heading(std::string_view directory, int depth, bool blankBefore) override {
    if (blankBefore) screen_.WriteLine();
    if (depth == 0) {
      screen_.HighVideo();
    } else {
      screen_.LowVideo();
    }
    screen_.WriteLine(directory);
    screen_.LowVideo();
  }

  void ArchiveStarted(const ArchiveLine& line) override {
    const std::string sfxMark = line.sfxType.empty() ? "" : "(" + line.sfxType + ")";
    const int nameColumns = kArrowColumn - 4 - static_cast<int>(sfxMark.size());
    ShowLineText(screen_, line.depth, "  " + screen_.ShownName(line.name, nameColumns));
    screen_.Write(sfxMark);
    screen_.GotoXY(kArrowColumn, screen_.WhereY());
    ShowLineText(screen_, line.depth, "==>  ");
    const int newColumns = kOutcomeColumn - kArrowColumn - 6;
    ShowLineText(screen_, line.depth,
                 line.testing ? "<TESTING>" : screen_.ShownName(line.newName, newColumns));
    screen_.GotoXY(kOutcomeColumn, screen_.WhereY());
  }

  void ArchiveEnded(std::string_view words, LineEnd end) override {
    if (end == LineEnd::wentWell) screen_.LineWentWell();
    const uint8_t attribute = screen_.Attribute();
    screen_.SetAttribute(end == LineEnd::virus ? attribute | kBlink : attribute);
    screen_.Write(words);
    screen_.SetAttribute(attribute);
    screen_.WriteLine();
  }

  void LineCut(std::string_view words) override {
    if (screen_.WhereX() > 1) screen_.WriteLine(words);
  }

  void NestedStarted() override {
    saved_.push_back(screen_.Save(1, kNestedTop, screen_.Width(), screen_.Height()));
    screen_.WriteLine();
  }

  void NestedEnded() override {
    if (saved_.empty()) return;
    screen_.Restore(saved_.back());
    saved_.pop_back();
  }

  void Line(std::string_view text) override { screen_.WriteLine(text); }

  void ChildWrote(std::string_view text) override { screen_.ChildWrote(text); }

  void RunError(std::string_view text) override {
    screen_.SetWindow(1, 1, screen_.Width(), screen_.Height());
    screen_.GotoXY(1, screen_.Height() - 1);
    screen_.ClearToEndOfLine();
    screen_.WriteLine();
    screen_.WriteLine(text);
    screen_.Flush();
  }

 private:
  Screen& screen_;
  std::vector<SavedScreen> saved_;  ///< what each nested window covers
};

}  // namespace

std::unique_ptr<RunView> MakeScreenView(Screen& screen) {
  return std::make_unique<ScreenView>(screen);
}
