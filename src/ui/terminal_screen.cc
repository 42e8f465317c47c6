#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "ui/character_columns.h"
#include "ui/screen.h"
#include "ui/screen_text.h"
#include "ui/terminal_keys.h"

namespace {

constexpr TerminalSize kSmallest{80, Screen::kMinimumRows};

// Colours, scroll region and cursor as the shell had them, and the normal
// screen back with the cursor where the shell left it.
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[r\x1b[?25h\x1b[?1049l";
// The screen is drawn in the alternate screen, so that its redraws never
// reach the scrollback; the terminal saves the cursor on the way in.
constexpr char kEnterScreen[] = "\x1b[?1049h";

// NO_COLOR set and not empty (no-color.org): attributes without colours.
bool noColour = false;

// SGR parameters for a DOS attribute. Light grey and bright white on black
// use the terminal's own colours (bright white as bold), so the screen reads
// well on light and dark terminals alike. Without colours, a bright
// foreground is bold and a background is reverse video.
std::string Sgr(uint8_t attr) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // DOS to ANSI order
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  std::string out = "\x1b[0";
  if (attr & 0x80) out += ";5";
  if (noColour) return out + (fg >= 8 ? ";1" : "") + (bg != 0 ? ";7" : "") + "m";
  if (bg == 0 && fg == 7) {
  } else if (bg == 0 && fg == 15) {
    out += ";1";
  } else {
    out += ';' + std::to_string(fg >= 8 ? 90 + kAnsi[fg - 8] : 30 + kAnsi[fg]);
  }
  if (bg != 0) out += ';' + std::to_string(40 + kAnsi[bg]);
  return out + 'm';
}

/// The model drawn on the controlling terminal with VT100/ANSI sequences in
/// its top left 80 columns, as many rows as the terminal has, in the
/// terminal's alternate screen. When it goes, the closing text (the summary)
/// is written as plain lines on the normal screen, where it stays. Only cells that
/// differ from what the terminal shows are sent, on Flush; a scroll of a
/// full-width window is a scroll region. While a child runs, its output
/// scrolls inside the output window; when the screen comes back, the whole
/// terminal is cleared and drawn again, since a child may write anywhere.
class TerminalScreen : public Screen {
 public:
  TerminalScreen(int fd, TerminalSize size)
      : Screen(size.rows),
        fd_(fd),
        termColumns_(size.columns),
        termRows_(size.rows),
        keys_(fd),
        drawn_(static_cast<size_t>(kWidth * size.rows), kUnknown) {
    out_ = kEnterScreen;
    Send();
  }

  ~TerminalScreen() override {
    Shutdown();
    CloseTerminal(fd_);
  }

  bool KeyPressed() override {
    if (TerminalContinued()) Flush();
    return keys_.Pressed();
  }
  int ReadKey() override {
    Flush();
    return keys_.Read();
  }
  bool EscapeTyped() override { return keys_.TakeEscape(); }
  bool Interactive() const override { return true; }

  bool DrawsOn(FILE* stream) const override {
    return StreamOnTerminal(stream, fd_);
  }

  void Flush() override {
    if (!active_) return;
    if (TerminalContinued()) TakeBackTerminal();
    if (TakeTerminalResized() || sizeUnknown_) FollowResize();
    if (tooSmall_) return;
    // Others may have written to the terminal since (log lines on standard
    // output, messages on standard error): place the first run anew.
    termCol_ = termRow_ = 0;
    const int col = windowLeft_ + cursorX_ - 1;
    const int row = windowTop_ + cursorY_ - 1;
    if (childRegion_ && col == shownCol_ && row == shownRow_) {
      // A child is writing in the output window: draw around its cursor.
      const size_t before = out_.size();
      DrawChanges();
      if (out_.size() > before) {
        out_.insert(before, "\x1b" "7");
        out_ += "\x1b" "8";
        sgr_ = -1;
        Send();
      }
      return;
    }
    DrawChanges();
    if (regionSet_) {
      out_ += "\x1b[r";
      regionSet_ = false;
      childRegion_ = false;
      termCol_ = termRow_ = 0;
    }
    if (!childSaves_.empty() && !childRegion_) {
      // What the child writes scrolls in the output window only.
      out_ += "\x1b[" + std::to_string(windowTop_) + ';' + std::to_string(windowBottom_) + 'r';
      childRegion_ = true;
      termCol_ = termRow_ = 0;
    }
    if (out_.empty() && col == shownCol_ && row == shownRow_) return;
    MoveTo(col, row);
    shownCol_ = col, shownRow_ = row;
    Send();
  }

  void Shutdown() override {
    if (!active_) return;
    Flush();
    StopFollowingTerminal();
    out_ += kLeaveScreen;
    for (const std::string& line : ClosingLines()) {
      out_ += FitName(line, std::max(termColumns_ - 1, 1)) + "\r\n";
    }
    Send();
    keys_.GiveBack();
    LeaveRawMode(fd_);
    active_ = false;
  }

  void KeepClosingText() override {
    keeping_ = true;
    closing_.clear();
    closingColumn_ = 0;
  }

 protected:
  // A jump of the cursor along the line (an archive's line to its "==>" and
  // outcome columns) becomes blanks, so that the columns stay.
  void ConsoleText(std::string_view text) override {
    if (!keeping_) return;
    const int blanks = cursorX_ - 1 - closingColumn_;
    if (blanks > 0) {
      closing_.append(static_cast<size_t>(blanks), ' ');
      closingColumn_ += blanks;
    }
    closing_ += text;
    const size_t lineStart = text.find_last_of("\r\n");
    if (lineStart == std::string_view::npos) {
      closingColumn_ += TextColumns(text);
    } else {
      closingColumn_ = TextColumns(text.substr(lineStart + 1));
    }
  }

  void ScreenCleared() override {
    out_ += "\x1b[0m\x1b[H\x1b[2J";
    sgr_ = 7;
    termCol_ = termRow_ = 1;
    std::fill(drawn_.begin(), drawn_.end(), Cell{});
  }

  void AreaSaved(int left, int top, int right, int bottom) override {
    if (left == 1 && top == 1 && right == kWidth && bottom == height_) childSaves_.push_back(bottom);
  }

  void WindowScrolled() override {
    if (windowLeft_ != 1 || windowRight_ != kWidth) return;  // redrawn from the cells
    if (!regionSet_) {
      out_ += "\x1b[" + std::to_string(windowTop_) + ';' + std::to_string(windowBottom_) + 'r';
      regionSet_ = true;
      termCol_ = termRow_ = 0;
    }
    MoveTo(1, windowBottom_);
    if (sgr_ != 7) {
      out_ += "\x1b[0m";
      sgr_ = 7;
    }
    out_ += '\n';
    termCol_ = 0;  // the tty may or may not add a carriage return
    std::copy(drawn_.begin() + windowTop_ * kWidth, drawn_.begin() + windowBottom_ * kWidth,
              drawn_.begin() + (windowTop_ - 1) * kWidth);
    std::fill(drawn_.begin() + (windowBottom_ - 1) * kWidth,
              drawn_.begin() + windowBottom_ * kWidth, Cell{});
  }

  void AreaRestored(int left, int top, int right, int bottom) override {
    if (!childSaves_.empty() && left == 1 && top == 1 && right == kWidth &&
        bottom == childSaves_.back()) {
      // The child may have written anywhere, past column 80 and row 25 too.
      childSaves_.pop_back();
      out_ += "\x1b[r";
      childRegion_ = false;
      ScreenCleared();
      return;
    }
    for (int row = top; row <= std::min(bottom, height_); ++row) {
      for (int col = left; col <= right; ++col) drawn_[(row - 1) * kWidth + col - 1] = kUnknown;
    }
    // Whatever ran meanwhile may have moved the cursor and changed colours.
    termCol_ = termRow_ = 0;
    sgr_ = -1;
  }

 private:
  static constexpr Cell kUnknown{char32_t{0x110000}, 0xFF};  // no character is this
  static constexpr int kMessageRow = 8;
  // Unchanged cells between two changed ones that are sent along rather than
  // jumped over: a cursor positioning costs about as much.
  static constexpr int kJoinGap = 5;

  void TakeBackTerminal() {
    TakeTerminalBack(fd_);
    out_ += kEnterScreen;
    childRegion_ = false;
    sizeUnknown_ = true;  // the size may have changed while stopped
    ScreenCleared();
  }

  // A new terminal size: the model takes the rows there are and is drawn
  // again; a terminal too small for it gets a notice until it grows.
  void FollowResize() {
    sizeUnknown_ = false;
    TerminalSize size;
    if (!AskTerminalSize(fd_, size)) return;
    termColumns_ = size.columns, termRows_ = size.rows;
    const bool small = size.columns < kSmallest.columns || size.rows < kSmallest.rows;
    if (small) {
      if (!tooSmall_) {
        out_ += "\x1b[0m\x1b[r\x1b[H\x1b[2J";
        out_ += "velm needs 80x24; it goes on.";
        Send();
        sgr_ = 7;
        termCol_ = termRow_ = 0;
      }
      tooSmall_ = true;
      return;
    }
    tooSmall_ = false;
    if (size.rows != height_) SetRows(size.rows);
    drawn_.assign(static_cast<size_t>(kWidth * height_), Cell{});
    childRegion_ = false;
    ScreenCleared();
  }

  // What stays on the normal screen: the closing text when there is one, else
  // what the screen showed from the message line down (a fatal message, the
  // help, the line a stop ended), without the blank rows around it.
  std::vector<std::string> ClosingLines() const {
    std::vector<std::string> lines;
    if (keeping_) {
      for (size_t start = 0; start < closing_.size();) {
        size_t end = closing_.find('\n', start);
        if (end == std::string::npos) end = closing_.size();
        std::string line = closing_.substr(start, end - start);
        // A line written over from its start shows what was written last.
        if (const size_t cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
        lines.push_back(std::move(line));
        start = end + 1;
      }
    } else {
      for (int row = kMessageRow; row <= height_; ++row) lines.push_back(RowText(row));
    }
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return !line.empty(); });
    lines.erase(lines.begin(), first);
    return lines;
  }

  bool Changed(int col, int row) const {
    const int i = (row - 1) * kWidth + col - 1;
    return !(drawn_[i] == cells_[i]);
  }

  void DrawChanges() {
    for (int row = 1; row <= height_; ++row) {
      const int eraseFrom = BlankFrom(row);
      int col = 1;
      while (col <= kWidth) {
        if (!Changed(col, row)) {
          ++col;
          continue;
        }
        // A changed right half is drawn with its left half.
        if (col > 1 && (cells_[(row - 1) * kWidth + col - 1].ch == kWideTail ||
                        drawn_[(row - 1) * kWidth + col - 1].ch == kWideTail)) {
          --col;
        }
        int end = col;  // last changed cell of the run
        for (int next = col + 1; next <= kWidth && next - end <= kJoinGap + 1; ++next) {
          if (Changed(next, row)) end = next;
        }
        MoveTo(col, row);
        int c = col;
        for (; c <= end && (c < eraseFrom || kWidth - c < 4); ++c) Put(c, row);
        if (c <= end) {
          EraseToRowEnd(c, row);
          end = kWidth;
        }
        termCol_ = end < kWidth ? end + 1 : 0;  // the last column leaves a pending wrap
        col = end + 1;
      }
    }
  }

  // First column from which the row holds only plain blanks, which one erase
  // draws (a restored screen is mostly such rows).
  int BlankFrom(int row) const {
    int col = kWidth;
    while (col >= 1 && cells_[(row - 1) * kWidth + col - 1] == Cell{}) --col;
    return col + 1;
  }

  void EraseToRowEnd(int col, int row) {
    if (sgr_ != 7) {
      out_ += "\x1b[0m";
      sgr_ = 7;
    }
    out_ += "\x1b[K";
    std::fill(drawn_.begin() + (row - 1) * kWidth + col - 1, drawn_.begin() + row * kWidth, Cell{});
  }

  // One cell. A wide character is sent with its left cell and covers the
  // right one; a half without its other half (overwritten) shows as a blank
  // or "?", so the columns stay.
  void Put(int col, int row) {
    const int i = (row - 1) * kWidth + col - 1;
    const Cell& cell = cells_[i];
    drawn_[i] = cell;
    const bool wide = CharacterColumns(cell.ch) == 2 && cell.ch != kWideTail;
    const bool tailFollows = col < kWidth && cells_[i + 1].ch == kWideTail;
    if (cell.ch == kWideTail && col > 1 && CharacterColumns(cells_[i - 1].ch) == 2) return;
    if (cell.attr != sgr_) {
      out_ += Sgr(cell.attr);
      sgr_ = cell.attr;
    }
    if (cell.ch == kWideTail) {
      out_ += ' ';
    } else if (wide && !tailFollows) {
      out_ += '?';
    } else {
      out_ += EncodeUtf8(cell.ch);
      if (cell.mark != 0) out_ += EncodeUtf8(cell.mark);
      if (wide) drawn_[i + 1] = cells_[i + 1];
    }
  }

  void MoveTo(int col, int row) {
    if (col == termCol_ && row == termRow_) return;
    out_ += "\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'H';
    termCol_ = col, termRow_ = row;
  }

  void Send() {
    WriteToTerminal(fd_, out_);
    out_.clear();
  }

  int fd_;
  int termColumns_, termRows_;  ///< the terminal's size as last asked
  TerminalKeys keys_;
  std::vector<Cell> drawn_;          ///< what the terminal shows, as far as known
  std::string out_;                  ///< sequences not yet sent
  int termCol_ = 0, termRow_ = 0;    ///< the terminal's cursor; 0 unknown
  int shownCol_ = 0, shownRow_ = 0;  ///< the model's cursor as last sent
  int sgr_ = -1;                     ///< attribute the terminal draws in; -1 unknown
  bool regionSet_ = false;
  std::vector<int> childSaves_;  ///< whole-screen saves for a child, not yet restored
  bool childRegion_ = false;  ///< the output window is the scroll region for a child
  bool tooSmall_ = false;     ///< the terminal is below 80x24: nothing is drawn
  bool sizeUnknown_ = false;  ///< asked again on the next Flush (after a stop)
  bool active_ = true;
  bool keeping_ = false;  ///< console text is kept for the normal screen
  std::string closing_;   ///< console text since KeepClosingText
  int closingColumn_ = 0;  ///< columns of the last line of closing_
};

}  // namespace

std::unique_ptr<Screen> MakeHostScreen(FILE* plainStream) {
  TerminalSize size;
  const int fd = OpenScreenTerminal(kSmallest, size);
  if (fd < 0) return MakePlainScreen(plainStream);
  const char* noColor = std::getenv("NO_COLOR");
  noColour = noColor != nullptr && *noColor != '\0';
  if (!EnterRawMode(fd, kLeaveScreen)) {
    CloseTerminal(fd);
    return MakePlainScreen(plainStream);
  }
  return std::make_unique<TerminalScreen>(fd, size);
}
