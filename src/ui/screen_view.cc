#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/run_view.h"
#include "ui/screen.h"
#include "ui/screen_text.h"

namespace {

// Where an archive's line puts "==>" and its outcome, so that a screen of
// lines reads as a table.
constexpr int kArrowColumn = 22;
constexpr int kOutcomeColumn = 42;
constexpr uint8_t kBlink = 0x80;
// The nested archives' window: the lines under the message line.
constexpr int kNestedTop = 10;
// The banner's frame: the archives at work, the progress, the memory.
constexpr int kAtWorkRow = 3;
constexpr int kProgressRow = 4;
constexpr int kProgressWidth = 40;
constexpr uint8_t kProgressAttribute = 15;
constexpr int kMemoryColumn = 67;
constexpr int kMemoryRow = 6;
constexpr size_t kMemoryFieldWidth = 13;

// Text of the line at the cursor: high intensity at the top level.
void ShowLineText(Screen& screen, int depth, std::string_view text) {
  if (depth == 0) screen.HighVideo();
  screen.Write(text);
  screen.LowVideo();
}

class ScreenView : public RunView {
 public:
  explicit ScreenView(Screen& screen) : screen_(screen) {}

  bool Watched() const override { return screen_.Interactive(); }

  void RunStarted(Stays stays) override {
    screen_.ClearWindow();
    keepingAll_ = stays == Stays::everything;
    if (keepingAll_) screen_.KeepClosingText();
  }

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
    held_.emplace_back();
  }

  void ArchiveEnded(std::string_view words, LineEnd end) override {
    if (end == LineEnd::wentWell) screen_.LineWentWell();
    const uint8_t attribute = screen_.Attribute();
    screen_.SetAttribute(end == LineEnd::virus ? attribute | kBlink : attribute);
    screen_.Write(words);
    screen_.SetAttribute(attribute);
    screen_.WriteLine();
    ReleaseHeld();
  }

  void LineCut(std::string_view words) override {
    if (screen_.WhereX() > 1) screen_.WriteLine(words);
    ReleaseHeld();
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

  void Line(std::string_view text) override {
    screen_.WriteLine(text);
    ++closingRows_;
  }

  // Below its archive's line, as on a transcript: kept until the line ends.
  void ChildWrote(std::string_view text) override {
    if (held_.empty() || screen_.KeepsLineBack()) {
      screen_.ChildWrote(text);
      return;
    }
    held_.back() += text;
  }

  void ShowMessage(std::string_view text, uint8_t attr, bool transcribed) override {
    screen_.ShowMessage(text, attr, transcribed);
  }
  void LogLine(std::string_view text) override { screen_.LogLine(text); }
  void ShowFatal(std::string_view text, std::string_view hint) override {
    screen_.ShowFatal(text, hint);
  }
  bool DrawsOn(FILE* stream) const override { return screen_.DrawsOn(stream); }

  void Progress(uint64_t started, uint64_t found, std::string_view elapsed) override {
    if (!screen_.Interactive()) return;
    progress_ = std::to_string(started) + " of " + std::to_string(found) + " archives    " +
                std::string(elapsed);
    progress_.resize(kProgressWidth, ' ');
    DrawProgress();
  }

  void AtWork(const std::vector<std::string>& names) override {
    if (!screen_.Interactive()) return;
    constexpr int kColumns = 76;
    constexpr int kNameColumns = 16;
    atWork_ = names.empty() ? "" : "at work:";
    int columns = TextColumns(atWork_);
    for (const std::string& name : names) {
      const std::string shown = "  " + screen_.ShownName(name, kNameColumns);
      const int more = TextColumns(shown);
      if (columns + more > kColumns - 5) {
        atWork_ += "  ...";
        columns += 5;
        break;
      }
      atWork_ += shown;
      columns += more;
    }
    atWork_.append(static_cast<size_t>(std::max(kColumns - columns, 0)), ' ');
    DrawProgress();
  }

  void Memory(std::string_view figure) override {
    std::string field = "Memory=" + std::string(figure);
    field.resize(kMemoryFieldWidth, ' ');
    screen_.WriteAt(kMemoryColumn, kMemoryRow, field, 7);
  }

  void StopAsked(bool byInterrupt) override {
    screen_.WriteAt(3, 1, byInterrupt ? "\xB5 Ctrl-C pressed! \xC6" : "\xB5 ESC pressed! \xC6",
                    0x8F);
  }

  // The screen saved whole: the program's own output overdraws it, and an
  // error that ends the run must find it whole.
  int ProgramStarting(std::string_view commandLine) override {
    programScreen_ = screen_.Save(1, 1, screen_.Width(), screen_.Height());
    screen_.WriteLine();
    screen_.WriteLine();
    screen_.WriteLine(commandLine);
    screen_.Flush();
    return screen_.ChildErrorDescriptor();
  }

  // The copy holds the figures of when it was taken: the latest go back over.
  std::string ProgramEnded() override {
    if (!programScreen_) return {};
    screen_.Restore(*programScreen_);
    programScreen_.reset();
    DrawProgress();
    screen_.Flush();
    return screen_.ChildEnded();
  }

  void SummaryStarted() override {
    // A line left unended keeps nothing back from the closing text.
    while (!held_.empty()) ReleaseHeld();
    screen_.WriteLine();
    screen_.WriteLine();
    if (!keepingAll_) screen_.KeepClosingText();
    closingRows_ = 0;
  }

  void ProblemList(std::string_view title, const std::vector<ProblemGroup>& groups,
                   std::string_view log) override {
    if (groups.empty()) return;
    // The screen leaves these lines in the scrollback, where nothing is lost
    // by writing them all; a log that tells of every one may take the rest.
    size_t room = SIZE_MAX;
    if (screen_.Interactive() && !log.empty()) {
      // Each group's heading and hint take their rows first.
      size_t own = 0;
      for (const ProblemGroup& group : groups) own += group.hint.empty() ? 1 : 2;
      room = ScreenfulOfProblems() > own ? ScreenfulOfProblems() - own : 1;
    }
    screen_.WriteLine();
    screen_.WriteLine(title);
    for (const ProblemGroup& group : groups) {
      screen_.WriteLine("  " + group.heading);
      const size_t shown = std::min(group.problems.size(), room);
      room -= shown;
      for (size_t i = 0; i < shown; ++i) {
        const ListedProblem& problem = group.problems[i];
        screen_.WriteLine("    " + screen_.ShownName(problem.name, 74 - TextColumns(problem.why)) +
                          problem.why);
      }
      if (shown < group.problems.size()) {
        screen_.WriteLine("    and " + std::to_string(group.problems.size() - shown) +
                          " more: see the log " + std::string(log));
      }
      if (!group.hint.empty()) screen_.WriteLine("    " + group.hint);
    }
  }

  void RunEnded() override {
    screen_.Write(" ");
    screen_.Flush();
  }

  void RunError(std::string_view text) override {
    screen_.SetWindow(1, 1, screen_.Width(), screen_.Height());
    screen_.GotoXY(1, screen_.Height() - 1);
    screen_.ClearToEndOfLine();
    screen_.WriteLine();
    screen_.WriteLine(text);
    screen_.Flush();
  }

 private:
  void DrawProgress() {
    if (!progress_.empty()) {
      screen_.WriteAt((screen_.Width() - kProgressWidth) / 2 + 1, kProgressRow, progress_,
                      kProgressAttribute);
    }
    if (!atWork_.empty()) screen_.WriteAt(3, kAtWorkRow, atWork_, kProgressAttribute);
  }

  // What the programs wrote while the line now ended was under way.
  void ReleaseHeld() {
    if (held_.empty()) return;
    const std::string text = std::move(held_.back());
    held_.pop_back();
    if (!text.empty()) screen_.ChildWrote(text);
  }

  // The list's entries that fit one screen below the summary, with the
  // list's title and the blank above it, the line naming the log, "Time:"
  // and the shell's prompt.
  size_t ScreenfulOfProblems() const {
    constexpr int kOtherRows = 5;
    return static_cast<size_t>(std::max(screen_.Height() - closingRows_ - kOtherRows, 1));
  }

  Screen& screen_;
  std::vector<SavedScreen> saved_;            ///< what each nested window covers
  std::vector<std::string> held_;             ///< per line under way, what its programs wrote
  std::optional<SavedScreen> programScreen_;  ///< the screen under a running program
  std::string progress_, atWork_;             ///< the figures shown last
  int closingRows_ = 0;                       ///< lines of the summary so far
  bool keepingAll_ = false;                   ///< every line stays, not the summary only
};

}  // namespace

std::unique_ptr<RunView> MakeScreenView(Screen& screen) {
  return std::make_unique<ScreenView>(screen);
}
