#include <string>

#include "platform/screen.h"

namespace {

/// The screen as a line transcript on a stream: for runs without a terminal
/// (cron, CI, pipes) or with one smaller than 80x25. The cells are still kept.
class PlainScreen : public Screen {
 public:
  explicit PlainScreen(FILE* stream) : stream_(stream) {}

  void Transcript(std::string_view line) override {
    if (column_ > 0) Put("\n");
    Put(line);
    Put("\n");
  }

  void Flush() override { std::fflush(stream_); }

 protected:
  void ConsoleText(std::string_view text) override {
    // A jump of the cursor to a later column of the line (the progress
    // line's "==>" and outcome columns) becomes blanks, so columns stay.
    if (cursorX_ - 1 > column_) Put(std::string(cursorX_ - 1 - column_, ' '));
    Put(text);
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
        continue;
      }
      if (ch == U'\a') continue;
      const bool control = (ch < 0x20 && ch != U'\t') || (ch >= 0x7F && ch < 0xA0);
      out += control ? std::string("?") : EncodeUtf8(ch);
      ++column_;
    }
    std::fwrite(out.data(), 1, out.size(), stream_);
    if (text.find('\n') != std::string_view::npos) std::fflush(stream_);
  }

  FILE* stream_;
  int column_ = 0;  ///< characters written since the last line end
};

}  // namespace

std::unique_ptr<Screen> MakePlainScreen(FILE* stream) {
  return std::make_unique<PlainScreen>(stream);
}
