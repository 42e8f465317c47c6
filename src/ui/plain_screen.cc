#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/captured_output.h"
#include "ui/character_columns.h"
#include "ui/screen.h"

namespace {

/// The screen as a line transcript on a stream: for runs without a terminal
/// (cron, CI, pipes) or with one smaller than 80x24. The cells are still kept.
/// A line is written once it is whole, so that nothing else (log lines, a
/// child's messages) lands inside it. Console text written while an area is
/// saved (a child's command echo, the progress of nested archives) is
/// overdrawn on a screen when the area comes back, so the transcript leaves it
/// out too; message-line texts stay.
class PlainScreen : public Screen {
 public:
  PlainScreen(FILE* stream, Detail detail) : stream_(stream), detail_(detail) {}
  ~PlainScreen() override { Shutdown(); }

  void Transcript(std::string_view line) override { WholeLine(line); }

  void LineWentWell() override { wentWell_ = detail_ == Detail::problems; }

  void LogLine(std::string_view text) override {
    inLogLine_ = true;
    Screen::LogLine(text);
    inLogLine_ = false;
    WholeLine(text);
  }

  // A transcript carries every name whole.
  std::string ShownName(std::string_view name, int) const override { return std::string(name); }

  bool DrawsOn(FILE* stream) const override { return SameTarget(stream, stream_); }

  bool KeepsLineBack() const override { return true; }

  int ChildErrorDescriptor() override { return childErrors_.Descriptor(); }

  // What the child wrote to its standard error, on lines of its own below
  // the line under way.
  std::string ChildEnded() override {
    std::string text = childErrors_.Take();
    ChildWrote(text);
    return text;
  }

  void ChildWrote(std::string_view text) override {
    if (text.empty()) return;
    for (std::string& line : ChildLines(text)) childLines_.push_back(std::move(line));
    if (line_.empty()) WriteChildLines();
  }

  void Flush() override { std::fflush(stream_); }

  // The shell's prompt must not follow on an unfinished line; one that holds
  // only blanks (the cursor's place on a screen) is no line of a transcript.
  void Shutdown() override {
    if (line_.find_first_not_of(' ') == std::string::npos) line_.clear();
    if (!line_.empty()) EndLine();
    WriteChildLines();
    Flush();
  }

 protected:
  void ConsoleText(std::string_view text) override {
    if (savedAreas_ > 0 || inLogLine_) return;
    // A jump of the cursor to a later column of the line (the progress
    // line's "==>" and outcome columns) becomes blanks before the next text,
    // so columns stay; after a name longer than its field, two blanks still
    // keep the next field apart.
    pad_ = std::max(cursorX_ - 1 - column_, 0);
    if (jumped_ && column_ > 0) pad_ = std::max(pad_, 2);
    jumped_ = false;
    Put(text);
  }
  void CursorJumped() override { jumped_ = true; }
  void AreaSaved(int, int, int, int) override { ++savedAreas_; }
  void AreaRestored(int, int, int, int) override {
    if (savedAreas_ > 0) --savedAreas_;
  }

 private:
  // Appends text to the line under way as UTF-8 (code page 437 bytes
  // translated as on the screen), keeping track of the column; a line end
  // writes the line. A control code other than a line end never reaches the
  // stream, where a terminal would obey it.
  void Put(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
      const char32_t ch = NextScreenChar(text, pos);
      if (ch == U'\n') {
        EndLine();
        continue;
      }
      if (ch == U'\r') {  // the line is written over from its start
        line_.clear();
        column_ = 0;
        pad_ = 0;
        continue;
      }
      if (ch == U'\a') continue;
      line_.append(static_cast<size_t>(pad_), ' ');
      column_ += pad_;
      pad_ = 0;
      const bool control = IsControlCharacter(ch);
      line_ += control ? std::string("?") : EncodeUtf8(ch);
      column_ += control ? 1 : CharacterColumns(ch);
    }
  }

  void EndLine() {
    if (wentWell_) {
      wentWell_ = false;
      line_.clear();
      childLines_.clear();
      column_ = 0;
      pad_ = 0;
      return;
    }
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), stream_);
    line_.clear();
    column_ = 0;
    pad_ = 0;
    WriteChildLines();
    std::fflush(stream_);
  }

  // A line of its own, written at once, before the line under way.
  void WholeLine(std::string_view text) {
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
      const char32_t ch = NextScreenChar(text, pos);
      if (ch == U'\a') continue;
      const bool control = IsControlCharacter(ch);
      out += control ? std::string("?") : EncodeUtf8(ch);
    }
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stream_);
    std::fflush(stream_);
  }

  void WriteChildLines() {
    for (const std::string& line : childLines_) WholeLine(line);
    childLines_.clear();
  }

  FILE* stream_;
  std::string line_;                     ///< the line under way
  int column_ = 0;                       ///< columns of the line under way
  int pad_ = 0;                          ///< blanks owed before the next character
  bool jumped_ = false;                  ///< the cursor was moved since the last text
  bool inLogLine_ = false;               ///< the model takes a log line written whole
  int savedAreas_ = 0;                   ///< areas saved and not yet restored
  CapturedOutput childErrors_;           ///< collects a child's standard error
  std::vector<std::string> childLines_;  ///< a child's lines, written below the line under way
  const Detail detail_;
  bool wentWell_ = false;  ///< the line under way is left out (Detail::problems)
};

}  // namespace

std::unique_ptr<Screen> MakePlainScreen(FILE* stream, Detail detail) {
  return std::make_unique<PlainScreen>(stream, detail);
}
