#include "ui/screen.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "ui/character_columns.h"

namespace {

// Code page 437, 80h to FFh.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// A control code written into a cell (a tab in a name) is shown as "?",
// never sent to a terminal as a control.
char32_t Glyph(char32_t ch) { return IsControlCharacter(ch) ? U'?' : ch; }

}  // namespace

char32_t NextScreenChar(std::string_view text, size_t& pos) {
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  char32_t ch;
  if (size_t length = Utf8SequenceAt(text, pos, &ch)) {
    pos += length;
    return ch;
  }
  ++pos;
  return kCp437High[lead - 0x80];
}

int TextColumns(std::string_view text) {
  int columns = 0;
  for (size_t pos = 0; pos < text.size();) columns += CharacterColumns(NextScreenChar(text, pos));
  return columns;
}

std::string FitName(std::string_view name, int columns) {
  std::vector<size_t> starts;  // byte offset of every character
  std::vector<int> at;         // columns before every character
  int total = 0;
  for (size_t pos = 0; pos < name.size();) {
    starts.push_back(pos);
    at.push_back(total);
    total += CharacterColumns(NextScreenChar(name, pos));
  }
  starts.push_back(name.size());
  at.push_back(total);
  if (total <= columns) return std::string(name);
  if (columns <= 0) return {};
  const int count = static_cast<int>(starts.size()) - 1;
  // Keep a short extension ("~.zip") when at least one column of the name
  // proper stays in front of the "~".
  int tailColumns = 0;
  size_t tailStart = name.size();
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    const int dotIndex =
        static_cast<int>(std::lower_bound(starts.begin(), starts.end(), dot) - starts.begin());
    const int extension = total - at[dotIndex];
    if (count - dotIndex <= 5 && columns - 1 - extension >= 1) {
      tailColumns = extension;
      tailStart = dot;
    }
  }
  const int room = columns - 1 - tailColumns;
  int head = 0;
  while (head < count && at[head + 1] <= room) ++head;
  std::string out(name.substr(0, starts[head]));
  out += '~';
  if (tailColumns > 0) out += name.substr(tailStart);
  return out;
}

Screen::Screen(int rows)
    : height_(std::max(rows, kMinimumRows)), cells_(kWidth * height_), windowBottom_(height_) {}

void Screen::SetRows(int rows) {
  rows = std::max(rows, kMinimumRows);
  if (rows == height_) return;
  const bool windowToBottom = windowBottom_ == height_;
  // A shrinking window keeps the lines around its cursor: scroll it first.
  if (windowToBottom && rows < height_) {
    const int cursorRow = windowTop_ + cursorY_ - 1;
    const int excess = std::min(cursorRow - rows, windowBottom_ - windowTop_);
    for (int i = 0; i < excess; ++i) {
      ScrollWindowUp();
      --cursorY_;
    }
  }
  std::vector<Cell> cells(kWidth * rows, Cell{});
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

const Cell& Screen::At(int col, int row) const {
  static const Cell outside;
  if (col < 1 || col > kWidth || row < 1 || row > height_) return outside;
  return cells_[(row - 1) * kWidth + (col - 1)];
}

std::string Screen::RowText(int row) const {
  std::string out;
  for (int col = 1; col <= kWidth; ++col) {
    const Cell& cell = At(col, row);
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
  if (columns == 2 && cursorX_ == width) {
    CellAt(windowLeft_ + cursorX_ - 1, row) = Cell{U' ', 0, attr_};
    cursorX_ = 1;
    LineFeed();
  }
  const int col = windowLeft_ + cursorX_ - 1;
  const int at = windowTop_ + cursorY_ - 1;
  CellAt(col, at) = Cell{Glyph(ch), 0, attr_};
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

void Screen::LogLine(std::string_view text) {
  if (cursorX_ == 1) {
    WriteLine(text);
    return;
  }
  const int begun = cursorX_ - 1;
  std::vector<Cell> kept;
  const int row = windowTop_ + cursorY_ - 1;
  for (int col = windowLeft_; col < windowLeft_ + begun; ++col) {
    kept.push_back(CellAt(col, row));
    CellAt(col, row) = Cell{U' ', 0, attr_};
  }
  cursorX_ = 1;
  WriteLine(text);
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
  if (left >= right || top >= bottom) return;
  const auto put = [&](int col, int row, char32_t ch) {
    if (col >= 1 && col <= kWidth && row >= 1 && row <= height_) CellAt(col, row) = Cell{ch, 0, attr};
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
  Flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int MemoryScreen::ReadKey() {
  if (keys_.empty()) return 0;
  const int key = keys_.front();
  keys_.erase(keys_.begin());
  return key;
}
