#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/report/console.h"
#include "platform/unicode.h"
#include "ui/screen_text.h"

/// One character cell: a Unicode character and a DOS colour attribute.
/// A character two columns wide fills its cell and the next, which holds
/// kWideTail; a combining mark rides on the cell of the character before it.
struct Cell {
  char32_t ch = U' ';
  char32_t mark = 0;  ///< a combining mark shown with `ch`; 0 none
  uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

/// A saved screen area with the cursor and window it had.
struct SavedScreen {
  std::vector<Cell> cells;
  int left = 1, top = 1, right = 80, bottom = 25;  ///< the saved area, 1-based
  int screenRows = 25;                             ///< the screen's height when saved
  int cursorX = 1, cursorY = 1;                    ///< window-relative cursor
  int windowLeft = 1, windowTop = 1, windowRight = 80, windowBottom = 25;
};

/// The right half of a character two columns wide.
constexpr char32_t kWideTail = 0x10FFFF;

/// Key codes as the keyboard gives them.
constexpr int kKeyEscape = 27;
constexpr int kKeyExtended = 0;  ///< cursor and function keys read as 0

/// The text screen: a model of 80 columns and at least 24 rows (25 unless a
/// terminal says otherwise) with a text window that scrolls, a cursor and a
/// current attribute. Coordinates are 1-based, column first. Text is UTF-8;
/// bytes that are not UTF-8 are code page 437 characters. Backends draw the
/// model (terminal), print a transcript (plain) or keep it for tests (memory).
class Screen : public Console {
 public:
  static constexpr int kMinimumRows = 24;
  /// The row of the message line.
  static constexpr int kMessageRow = 8;

  explicit Screen(int rows = 25);
  ~Screen() override = default;

  int Width() const { return kWidth; }
  int Height() const { return height_; }

  void ClearScreen();
  /// Text window in absolute columns and rows; the cursor goes to its top left.
  void SetWindow(int left, int top, int right, int bottom);
  void ClearWindow();
  /// Cursor position relative to the window.
  void GotoXY(int x, int y);
  int WhereX() const { return cursorX_; }
  int WhereY() const { return cursorY_; }

  /// Console output at the cursor in the current attribute: "\n" ends the line
  /// (scrolling the window at its bottom), "\r" returns to column 1.
  void Write(std::string_view text);
  void WriteLine(std::string_view text = {});
  /// A whole line of its own (a log line): written at the cursor when it
  /// stands at the start of a line, else above the line begun there, which
  /// moves down and stays whole.
  void LogLine(std::string_view text) override;
  /// The message line (row kMessageRow, the whole width).
  void ShowMessage(std::string_view text, uint8_t attr, bool transcribed) override;
  void ShowFatal(std::string_view text, std::string_view hint) override;
  void ClearToEndOfLine();

  void SetAttribute(uint8_t attr) { attr_ = attr; }
  uint8_t Attribute() const { return attr_; }
  void HighVideo() { attr_ |= 0x08; }
  void LowVideo() { attr_ &= 0xF7; }

  /// Writes straight into the cells at an absolute position; the cursor stays.
  void WriteAt(int col, int row, std::string_view text, uint8_t attr);
  /// Double-line frame of code page 437 characters.
  void DrawFrame(int left, int top, int right, int bottom, uint8_t attr);

  /// Saves an area; every Save is followed by a Restore of what it gave.
  SavedScreen Save(int left, int top, int right, int bottom);
  void Restore(const SavedScreen& saved);

  const Cell& At(int col, int row) const;
  /// The characters of one row as UTF-8, trailing blanks kept.
  std::string RowText(int row) const;

  /// `name` as shown in a field of `columns` columns: cut by FitName on a
  /// screen, whole on the plain transcript, which must carry every name.
  virtual std::string ShownName(std::string_view name, int columns) const;

  /// A line of the plain transcript (the banner title, the switch line, the
  /// message line); only the plain backend prints it.
  virtual void Transcript(std::string_view line) { (void)line; }
  virtual bool KeyPressed() { return false; }
  /// The next key: its character, 27 for Escape, 0 for an extended key.
  virtual int ReadKey() { return 0; }
  /// True when Escape was typed, which it takes; other keys are left for
  /// whoever reads the terminal next (the shell after the run) where the
  /// backend can leave them.
  virtual bool EscapeTyped() { return KeyPressed() && ReadKey() == kKeyEscape; }
  virtual void Delay(int milliseconds);
  /// Brings the backend up to date with the model.
  virtual void Flush() {}
  /// Restores the terminal; safe to call more than once, also from a signal.
  virtual void Shutdown() {}
  /// What is written from here on (the summary) is the closing text: a
  /// screen that is gone when the program ends leaves it behind as lines.
  virtual void KeepClosingText() {}
  /// The line under way tells of a success: a transcript of problems only
  /// leaves it out, with what the children wrote below it.
  virtual void LineWentWell() {}
  /// True when `stream` writes to the terminal this screen is drawn on: text
  /// for it (log lines on standard output) belongs in the console (Write),
  /// where DOS would have put it, or it lands over the screen unseen by it.
  bool DrawsOn(FILE* stream) const override {
    (void)stream;
    return false;
  }
  /// True when a person sees the screen and can press keys.
  virtual bool Interactive() const { return false; }
  /// True when a line is written only once it is whole (the transcript),
  /// which puts what a child writes meanwhile below it by itself.
  virtual bool KeepsLineBack() const { return false; }

  /// Where a child's standard error goes while it runs: a descriptor, or -1
  /// for velm's own. The plain transcript collects it to show it on lines of
  /// its own; ChildEnded tells it the child is done and returns what it
  /// collected.
  virtual int ChildErrorDescriptor() { return -1; }
  virtual std::string ChildEnded() { return {}; }
  /// Text a child wrote, brought by somebody else (a worker): each line not
  /// blank as a line of its own, below the line under way where the screen
  /// keeps one back.
  virtual void ChildWrote(std::string_view text);

 protected:
  static constexpr int kWidth = 80;
  /// Changes the number of rows (at least kMinimumRows): a window reaching
  /// the last row follows it, and a shrinking window keeps its last lines.
  void SetRows(int rows);
  /// Console text about to be written at the cursor (for the plain transcript).
  virtual void ConsoleText(std::string_view text) { (void)text; }
  /// The whole window moved up by one row (the model has already moved).
  virtual void WindowScrolled() {}
  /// GotoXY moved the cursor.
  virtual void CursorJumped() {}
  /// The whole screen was cleared.
  virtual void ScreenCleared() {}
  /// An area was saved: what is written until it is restored is temporary.
  virtual void AreaSaved(int left, int top, int right, int bottom) {
    (void)left, (void)top, (void)right, (void)bottom;
  }
  /// An area was put back from a copy: the backend must draw all of it again,
  /// since something else may have drawn over it meanwhile. Its rows are as
  /// saved; the screen may have fewer now.
  virtual void AreaRestored(int left, int top, int right, int bottom) {
    (void)left, (void)top, (void)right, (void)bottom;
  }

  Cell& CellAt(int col, int row);
  /// Cursor to the next window row, scrolling the window at its bottom.
  void LineFeed();
  /// Puts one character at the cursor, moving it on.
  void PutCharacter(char32_t ch);
  /// Moves the window's rows up by one, a blank row at its bottom.
  void ScrollWindowUp();

  int height_;
  std::vector<Cell> cells_;
  int windowLeft_ = 1, windowTop_ = 1, windowRight_ = kWidth, windowBottom_;
  int cursorX_ = 1, cursorY_ = 1;
  uint8_t attr_ = 7;
};

/// The screen kept in memory, with keys queued by tests; a worker's, whose
/// view sends what it shows.
class MemoryScreen : public Screen {
 public:
  void PushKey(int key) { keys_.push_back(key); }
  bool KeyPressed() override { return !keys_.empty(); }
  int ReadKey() override;
  void Delay(int milliseconds) override { delayed += milliseconds; }
  bool Interactive() const override { return interactive; }
  long delayed = 0;         ///< milliseconds the program waited
  bool interactive = true;  ///< as a terminal would answer

 private:
  std::vector<int> keys_;
};

/// The terminal screen when the controlling terminal is usable and at least
/// 80x24 and standard output does not go to a pipe, else the plain
/// transcript on `plainStream`.
std::unique_ptr<Screen> MakeHostScreen(FILE* plainStream);
/// What the plain transcript holds: everything, or (-q) the problems and the
/// summary: no title, no switch line, no line of an archive that went well.
enum class Detail : uint8_t { everything, problems };
std::unique_ptr<Screen> MakePlainScreen(FILE* stream, Detail detail = Detail::everything);
