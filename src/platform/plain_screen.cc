#include <algorithm>
#include <string>

#include "platform/screen.h"

namespace {

/// The screen as a line transcript on a stream: for runs without a terminal
/// (cron, CI, pipes) or with one smaller than 80x25. The cells are still kept.
/// Console text written while an area is saved (a child's command echo, the
/// progress of nested archives) is overdrawn on a screen when the area comes
/// back, so the transcript leaves it out too; message-line texts stay.
class PlainScreen : public Screen {
 public:
  explicit PlainScreen(FILE* stream) : stream_(stream) {}
  ~PlainScreen() override { Shutdown(); }

  void Transcript(std::string_view line) override {
    pad_ = 0;
    if (column_ > 0) Put("\n");
    Put(line);
    Put("\n");
  }

  std::string ShownName(std::string_view name, int columns) const override {
    (void)columns;
    return std::string(name);
  }

  void Flush() override { std::fflush(stream_); }

  // The shell's prompt must not follow on an unfinished line.
  void Shutdown() override {
    if (column_ > 0) Put("\n");
    Flush();
  }

 protected:
  void ConsoleText(std::string_view text) override {
    if (savedAreas_ > 0) return;
    // A jump of the cursor to a later column of the line (the progress
    // line's "==>" and outcome columns) becomes blanks before the next text,
    // so columns stay.
    pad_ = std::max(cursorX_ - 1 - column_, 0);
    Put(text);
  }
  void AreaSaved(int, int, int, int) override { ++savedAreas_; }
  void AreaRestored(int, int, int, int) override {
    if (savedAreas_ > 0) --savedAreas_;
  }

 private:
  // Writes text as UTF-8 (code page 437 bytes translated as on the screen),
  // keeping track of the column. A control code other than a line end or a
  // tab never reaches the stream, where a terminal would obey it.
  void Put(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
      const char32_t ch = NextScreenChar(text, pos);
      if (ch == U'\n' || ch == U'\r') {
        out += static_cast<char>(ch);
        column_ = 0;
        pad_ = 0;
        continue;
      }
      if (ch == U'\a') continue;
      out.append(pad_, ' ');
      column_ += pad_;
      pad_ = 0;
      const bool control = (ch < 0x20 && ch != U'\t') || (ch >= 0x7F && ch < 0xA0);
      out += control ? std::string("?") : EncodeUtf8(ch);
      ++column_;
    }
    std::fwrite(out.data(), 1, out.size(), stream_);
    if (text.find('\n') != std::string_view::npos) std::fflush(stream_);
  }

  FILE* stream_;
  int column_ = 0;  ///< characters written since the last line end
  int pad_ = 0;     ///< blanks owed before the next character
  int savedAreas_ = 0;  ///< areas saved and not yet restored
};

}  // namespace

std::unique_ptr<Screen> MakePlainScreen(FILE* stream) {
  return std::make_unique<PlainScreen>(stream);
}
