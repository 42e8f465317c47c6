/*
 * Keeps the screen as a grid of cells, kWidth columns by height_ rows, with a text window inside
 * it. Cursor positions are 1-based and relative to the window; cell positions are 1-based and
 * absolute. Write decodes text with NextScreenChar and places characters through PutCharacter,
 * which wraps and scrolls the window. WriteAt, DrawFrame and ShowMessage set cells directly
 * without moving the cursor. Hooks such as ConsoleText, CursorJumped, AreaSaved, AreaRestored and
 * WindowScrolled let a subclass follow what is drawn, and Flush is called after each change.
 */
#include "ui/screen.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "ui/character_columns.h"

namespace {

// A control code written into a cell (a tab in a name) is shown as "?",
// never sent to a terminal as a control.
char32_t Glyph(char32_t ch) { return IsControlCharacter(ch) ? U'?' : ch; }

}  // namespace

// The grid never has fewer than kMinimumRows rows, and the window starts as the whole screen.
Screen::Screen(int rows)
    : height_(std::max(rows, kMinimumRows)), cells_(kWidth * height_), windowBottom_(height_) {}

// The window counts as reaching the bottom only when it ends on the last row. In that case it
// follows the new height.
void Screen::SetRows(int rows) {
  rows = std::max(rows, kMinimumRows);
  if (rows == height_) return;
  const bool windowToBottom = windowBottom_ == height_;
  // A shrinking window keeps the lines around its cursor: scroll it first.
  if (windowToBottom && rows < height_) {
    // Example: with 30 rows, a window from row 10 and the cursor on window row 18 (absolute row
    // 27), shrinking to 24 rows gives excess 3. Three scrolls bring the cursor to window row 15,
    // which is absolute row 24. A negative excess scrolls nothing.
    const int cursorRow = windowTop_ + cursorY_ - 1;
    const int excess = std::min(cursorRow - rows, windowBottom_ - windowTop_);
    for (int i = 0; i < excess; ++i) {
      ScrollWindowUp();
      --cursorY_;
    }
  }
  std::vector<Cell> cells(kWidth * rows, Cell{});
  // The top rows are copied; rows added by growing start as default cells.
  std::copy(cells_.begin(), cells_.begin() + kWidth * std::min(rows, height_), cells.begin());
  cells_ = std::move(cells);
  height_ = rows;
  if (windowToBottom || windowBottom_ > height_) windowBottom_ = height_;
  windowTop_ = std::min(windowTop_, windowBottom_);
  cursorY_ = std::clamp(cursorY_, 1, windowBottom_ - windowTop_ + 1);
}

std::string Screen::ShownName(std::string_view name, int columns) const {
  return FitName(name, columns);
}

Cell& Screen::CellAt(int col, int row) { return cells_[(row - 1) * kWidth + (col - 1)]; }

// Out-of-range reads return one static blank cell, so callers need no bounds check. CellAt has no
// such check and needs a position on the grid.
const Cell& Screen::At(int col, int row) const {
  static const Cell outside;
  if (col < 1 || col > kWidth || row < 1 || row > height_) return outside;
  return cells_[(row - 1) * kWidth + (col - 1)];
}

std::string Screen::RowText(int row) const {
  std::string out;
  for (int col = 1; col <= kWidth; ++col) {
    const Cell& cell = At(col, row);
    // A wide character's second cell is skipped, so it appears once; a combining mark follows its
    // base.
    if (cell.ch == kWideTail) continue;
    out += EncodeUtf8(cell.ch);
    if (cell.mark != 0) out += EncodeUtf8(cell.mark);
  }
  return out;
}

void Screen::ClearScreen() {
  std::fill(cells_.begin(), cells_.end(), Cell{U' ', 0, attr_});
  windowLeft_ = 1, windowTop_ = 1, windowRight_ = kWidth, windowBottom_ = height_;
  cursorX_ = 1, cursorY_ = 1;
  ScreenCleared();
  Flush();
}

void Screen::SetWindow(int left, int top, int right, int bottom) {
  // Like the DOS kit, an impossible window is ignored.
  if (left < 1 || top < 1 || right > kWidth || bottom > height_ || left > right || top > bottom) {
    return;
  }
  windowLeft_ = left, windowTop_ = top, windowRight_ = right, windowBottom_ = bottom;
  cursorX_ = 1, cursorY_ = 1;
  Flush();
}

void Screen::ClearWindow() {
  for (int row = windowTop_; row <= windowBottom_; ++row) {
    for (int col = windowLeft_; col <= windowRight_; ++col) CellAt(col, row) = Cell{U' ', 0, attr_};
  }
  cursorX_ = 1, cursorY_ = 1;
  Flush();
}

// Coordinates are window-relative. A position outside the window is ignored without calling
// CursorJumped.
void Screen::GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > windowRight_ - windowLeft_ + 1 || y > windowBottom_ - windowTop_ + 1) {
    return;
  }
  cursorX_ = x, cursorY_ = y;
  CursorJumped();
  Flush();
}

void Screen::ScrollWindowUp() {
  for (int row = windowTop_; row < windowBottom_; ++row) {
    for (int col = windowLeft_; col <= windowRight_; ++col) CellAt(col, row) = CellAt(col, row + 1);
  }
  for (int col = windowLeft_; col <= windowRight_; ++col) {
    CellAt(col, windowBottom_) = Cell{U' ', 0, attr_};
  }
}

void Screen::LineFeed() {
  // Only the window's bottom row scrolls, and only a scroll calls WindowScrolled.
  if (windowTop_ + cursorY_ - 1 < windowBottom_) {
    ++cursorY_;
    return;
  }
  ScrollWindowUp();
  WindowScrolled();
}

void Screen::PutCharacter(char32_t ch) {
  const int width = windowRight_ - windowLeft_ + 1;
  const int row = windowTop_ + cursorY_ - 1;
  const int columns = CharacterColumns(ch);
  if (columns == 0) {
    // A combining mark joins the character before it on this row.
    int col = windowLeft_ + cursorX_ - 2;
    if (col >= windowLeft_ && CellAt(col, row).ch == kWideTail) --col;
    if (col >= windowLeft_) CellAt(col, row).mark = ch;
    return;
  }
  // A wide character cannot start on the last column: that cell is blanked and the character moves
  // to the next line.
  if (columns == 2 && cursorX_ == width) {
    CellAt(windowLeft_ + cursorX_ - 1, row) = Cell{U' ', 0, attr_};
    cursorX_ = 1;
    LineFeed();
  }
  // Recomputed because the wrap above may have moved the cursor.
  const int col = windowLeft_ + cursorX_ - 1;
  const int at = windowTop_ + cursorY_ - 1;
  CellAt(col, at) = Cell{Glyph(ch), 0, attr_};
  // In a window one column wide there is no room for the tail, so the character takes a single
  // cell.
  if (columns == 2 && width > 1) {
    CellAt(col + 1, at) = Cell{kWideTail, 0, attr_};
    ++cursorX_;
  }
  if (++cursorX_ > width) {
    cursorX_ = 1;
    LineFeed();
  }
}

void Screen::Write(std::string_view text) {
  // The hook sees the raw text before the cells change.
  ConsoleText(text);
  for (size_t pos = 0; pos < text.size();) {
    const char32_t ch = NextScreenChar(text, pos);
    switch (ch) {
      case U'\n':
        cursorX_ = 1;
        LineFeed();
        break;
      case U'\r':
        cursorX_ = 1;
        break;
      case U'\a':
        break;
      case U'\b':
        if (cursorX_ > 1) --cursorX_;
        break;
      default:
        PutCharacter(ch);
    }
  }
  Flush();
}

void Screen::WriteLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  Write(line);
}

void Screen::ShowMessage(std::string_view text, uint8_t attr, bool transcribed) {
  // A text that fits to nothing leaves the earlier message on row 8. The transcript gets the text
  // uncut.
  const std::string shown = FitToColumns(text, kWidth, false);
  if (shown.empty()) return;
  WriteAt(1, kMessageRow, FitToColumns(shown, kWidth, true), attr);
  if (transcribed) Transcript(text);
}

void Screen::ShowFatal(std::string_view text, std::string_view hint) {
  // Example: with the cursor at column 75 the room is 5. At column 80 the room is 0, and only line
  // ends are written.
  const int room = kWidth - WhereX();
  WriteLine(room > 0 ? FitToColumns(text, room, false) : std::string());
  if (!hint.empty()) WriteLine(hint);
  WriteLine();
}

void Screen::ChildWrote(std::string_view text) {
  for (const std::string& line : ChildLines(text)) LogLine(line);
}

void Screen::LogLine(std::string_view text) {
  // Broken at blanks, never inside a word where the window's edge falls.
  const std::vector<std::string> rows = WrappedRows(text, windowRight_ - windowLeft_ + 1);
  if (cursorX_ == 1) {
    for (const std::string& row : rows) WriteLine(row);
    return;
  }
  // Example: with the cursor at column 8, the 7 cells already written are lifted off and blanked.
  // The log rows are written above them, and the 7 cells are put back on the new row with the
  // cursor after them.
  const int begun = cursorX_ - 1;
  std::vector<Cell> kept;
  const int row = windowTop_ + cursorY_ - 1;
  for (int col = windowLeft_; col < windowLeft_ + begun; ++col) {
    kept.push_back(CellAt(col, row));
    CellAt(col, row) = Cell{U' ', 0, attr_};
  }
  cursorX_ = 1;
  for (const std::string& row : rows) WriteLine(row);
  const int now = windowTop_ + cursorY_ - 1;
  for (int i = 0; i < begun; ++i) CellAt(windowLeft_ + i, now) = kept[static_cast<size_t>(i)];
  cursorX_ = begun + 1;
  Flush();
}

void Screen::ClearToEndOfLine() {
  const int row = windowTop_ + cursorY_ - 1;
  for (int col = windowLeft_ + cursorX_ - 1; col <= windowRight_; ++col) {
    CellAt(col, row) = Cell{U' ', 0, attr_};
  }
  Flush();
}

// Absolute positions, and the cursor does not move. A wide character with no room for its tail at
// column 80 is shown as "?". A column before 1 skips characters but still advances.
void Screen::WriteAt(int col, int row, std::string_view text, uint8_t attr) {
  if (row < 1 || row > height_) return;
  for (size_t pos = 0; pos < text.size() && col <= kWidth;) {
    const char32_t ch = NextScreenChar(text, pos);
    const int columns = CharacterColumns(ch);
    if (columns == 0) {
      if (col > 1) CellAt(col - 1, row).mark = ch;
      continue;
    }
    if (columns == 2 && col + 1 <= kWidth) {
      if (col >= 1) CellAt(col, row) = Cell{ch, 0, attr};
      CellAt(col + 1, row) = Cell{kWideTail, 0, attr};
    } else if (col >= 1) {
      CellAt(col, row) = Cell{columns == 2 ? U'?' : Glyph(ch), 0, attr};
    }
    col += columns;
  }
  Flush();
}

void Screen::DrawFrame(int left, int top, int right, int bottom, uint8_t attr) {
  // A frame without inner room is not drawn; cells off the screen are clipped one by one.
  if (left >= right || top >= bottom) return;
  const auto put = [&](int col, int row, char32_t ch) {
    if (col >= 1 && col <= kWidth && row >= 1 && row <= height_) {
      CellAt(col, row) = Cell{ch, 0, attr};
    }
  };
  for (int col = left + 1; col < right; ++col) {
    put(col, top, U'\u2550');
    put(col, bottom, U'\u2550');
  }
  for (int row = top + 1; row < bottom; ++row) {
    put(left, row, U'\u2502');
    put(right, row, U'\u2502');
  }
  put(left, top, U'\u2552');
  put(right, top, U'\u2555');
  put(left, bottom, U'\u2558');
  put(right, bottom, U'\u255B');
  Flush();
}

// The area is clipped to the screen. The row count, window and cursor are kept so that Restore can
// put all of them back.
SavedScreen Screen::Save(int left, int top, int right, int bottom) {
  SavedScreen saved;
  saved.left = std::max(left, 1), saved.top = std::max(top, 1);
  saved.right = std::min(right, kWidth), saved.bottom = std::min(bottom, height_);
  saved.screenRows = height_;
  for (int row = saved.top; row <= saved.bottom; ++row) {
    for (int col = saved.left; col <= saved.right; ++col) saved.cells.push_back(At(col, row));
  }
  saved.cursorX = cursorX_, saved.cursorY = cursorY_;
  saved.windowLeft = windowLeft_, saved.windowTop = windowTop_;
  saved.windowRight = windowRight_, saved.windowBottom = windowBottom_;
  AreaSaved(saved.left, saved.top, saved.right, saved.bottom);
  return saved;
}

void Screen::Restore(const SavedScreen& saved) {
  // The terminal may have changed size meanwhile: the copy goes back at the
  // size it was taken, and the screen then takes the size it has now.
  const int rows = height_;
  if (saved.screenRows != height_) {
    cells_.resize(static_cast<size_t>(kWidth * saved.screenRows), Cell{});
    height_ = saved.screenRows;
  }
  size_t i = 0;
  for (int row = saved.top; row <= saved.bottom; ++row) {
    for (int col = saved.left; col <= saved.right && i < saved.cells.size(); ++col) {
      CellAt(col, row) = saved.cells[i++];
    }
  }
  windowLeft_ = saved.windowLeft, windowTop_ = saved.windowTop;
  windowRight_ = saved.windowRight, windowBottom_ = saved.windowBottom;
  cursorX_ = saved.cursorX, cursorY_ = saved.cursorY;
  SetRows(rows);
  AreaRestored(saved.left, saved.top, saved.right, saved.bottom);
  Flush();
}

void Screen::Delay(int milliseconds) {
  // Flushes first so that what was drawn shows during the wait.
  Flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int MemoryScreen::ReadKey() {
  // Keys come out in the order they were queued; 0 means none is waiting.
  if (keys_.empty()) return 0;
  const int key = keys_.front();
  keys_.erase(keys_.begin());
  return key;
}
