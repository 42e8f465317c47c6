#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/screen.h"
#include "platform/signals.h"

namespace {

// What a signal or exit() needs to put the terminal back, kept where an
// async-signal-safe handler can reach it.
struct EmergencyRestore {
  int fd = -1;
  termios saved{};
  termios raw{};
  char text[64] = {};
  size_t length = 0;
  volatile sig_atomic_t armed = 0;
};
EmergencyRestore emergency;

void PutTerminalBack() {
  tcsetattr(emergency.fd, TCSANOW, &emergency.saved);
  ssize_t ignored = write(emergency.fd, emergency.text, emergency.length);
  (void)ignored;
}

void RestoreInEmergency() {
  if (!emergency.armed) return;
  emergency.armed = 0;
  PutTerminalBack();
}

// Set when the program went on after a stop (Ctrl-Z, then fg): the shell had
// the terminal meanwhile, so the modes are set again and the screen redrawn.
volatile sig_atomic_t continued = 0;

void OnContinue(int) { continued = 1; }

// Ctrl-Z: give the shell a sane terminal, then stop as the default would.
void OnStop(int sig) {
  const int savedErrno = errno;
  if (emergency.armed) PutTerminalBack();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  signal(sig, OnStop);
  continued = 1;
  errno = savedErrno;
}

void HandleStops(bool on) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = on ? OnContinue : SIG_DFL;
  sigaction(SIGCONT, &action, nullptr);
  action.sa_handler = on ? OnStop : SIG_DFL;
  sigaction(SIGTSTP, &action, nullptr);
}

// Columns a character takes on a terminal: 1, or otherwise (wide East Asian
// characters, combining marks, controls) something that would shift the
// columns of the model.
bool SingleColumn(char32_t ch) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kNotSingle[] = {
      {0x0000, 0x001F},   {0x007F, 0x009F},   {0x0300, 0x036F},   {0x0483, 0x0489},
      {0x0591, 0x05BD},   {0x0610, 0x061A},   {0x064B, 0x065F},   {0x1100, 0x115F},
      {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x20D0, 0x20FF},
      {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE00, 0xFE0F},
      {0xFE20, 0xFE2F},   {0xFE30, 0xFE4F},   {0xFEFF, 0xFEFF},   {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
      {0xE0000, 0xE0FFF},
  };
  for (const Range& range : kNotSingle) {
    if (ch >= range.first && ch <= range.last) return false;
  }
  return true;
}

// SGR parameters for a DOS attribute. Light grey and bright white on black
// use the terminal's own colours (bright white as bold), so the screen reads
// well on light and dark terminals alike.
std::string Sgr(uint8_t attr) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // DOS to ANSI order
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  std::string out = "\x1b[0";
  if (attr & 0x80) out += ";5";
  if (bg == 0 && fg == 7) {
  } else if (bg == 0 && fg == 15) {
    out += ";1";
  } else {
    out += ';' + std::to_string(fg >= 8 ? 90 + kAnsi[fg - 8] : 30 + kAnsi[fg]);
  }
  if (bg != 0) out += ';' + std::to_string(40 + kAnsi[bg]);
  return out + 'm';
}

// Raw, non-blocking keys of a terminal: DOS key codes from bytes.
class KeyReader {
 public:
  explicit KeyReader(int fd) : fd_(fd) {}

  bool Pressed() {
    Fill(0);
    return !pending_.empty();
  }

  int Read() {
    while (!Pressed()) {
      if (!Fill(-1)) return kKeyEscape;  // the terminal is gone: stop as on Escape
    }
    const auto first = static_cast<unsigned char>(pending_[0]);
    if (first != kKeyEscape) {
      pending_.erase(0, 1);
      return first;
    }
    // A lone Escape, or the start of a cursor or function key's sequence:
    // a sequence arrives at once, so wait briefly for its next byte.
    if (pending_.size() == 1) Fill(kSequenceWait);
    if (pending_.size() == 1 || pending_[1] == kKeyEscape) {
      pending_.erase(0, 1);
      return kKeyEscape;
    }
    TakeSequence();
    return kKeyExtended;
  }

 private:
  static constexpr int kSequenceWait = 25;  // milliseconds

  // Reads what is there, waiting up to `milliseconds` (-1: until a byte
  // comes); false when nothing can come any more.
  bool Fill(int milliseconds) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, milliseconds);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    char buffer[64];
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got > 0) pending_.append(buffer, static_cast<size_t>(got));
    return got > 0 || (got < 0 && errno == EINTR);
  }

  // ESC [ parameters final, ESC O x, or ESC and one key (Alt with a key); a
  // sequence split between two reads is waited for briefly.
  void TakeSequence() {
    const auto final = [](char c) { return c >= 0x40 && c <= 0x7E; };
    size_t end = 2;
    if (pending_[1] == '[') {
      for (;;) {
        while (end < pending_.size() && !final(pending_[end])) ++end;
        if (end < pending_.size()) break;
        const size_t had = pending_.size();
        Fill(kSequenceWait);
        if (pending_.size() == had) break;
      }
      ++end;
    } else if (pending_[1] == 'O') {
      if (pending_.size() < 3) Fill(kSequenceWait);
      end = 3;
    }
    pending_.erase(0, std::min(end, pending_.size()));
  }

  int fd_;
  std::string pending_;
};

/// The model drawn on the controlling terminal with VT100/ANSI sequences in
/// its top left 80x25. Only cells that differ from what the terminal shows are
/// sent, on Flush; a scroll of a full-width window is a scroll region.
class TerminalScreen : public Screen {
 public:
  TerminalScreen(int fd, const termios& saved, int rows)
      : fd_(fd), saved_(saved), rows_(rows), keys_(fd), drawn_(kWidth * kHeight, kUnknown) {}

  ~TerminalScreen() override {
    Shutdown();
    close(fd_);
  }

  bool KeyPressed() override {
    if (continued) Flush();
    return keys_.Pressed();
  }
  int ReadKey() override {
    Flush();
    return keys_.Read();
  }
  bool Interactive() const override { return true; }

  bool DrawsOn(FILE* stream) const override {
    // /dev/tty has a device number of its own: compare the sessions whose
    // controlling terminal each one is.
    if (stream == nullptr || !isatty(fileno(stream))) return false;
    const pid_t session = tcgetsid(fileno(stream));
    return session != -1 && session == tcgetsid(fd_);
  }

  void Flush() override {
    if (!active_) return;
    if (continued) TakeBackTerminal();
    // Others may have written to the terminal since (log lines on standard
    // output, messages on standard error): place the first run anew.
    termCol_ = termRow_ = 0;
    DrawChanges();
    if (regionSet_) {
      out_ += "\x1b[r";
      regionSet_ = false;
      termCol_ = termRow_ = 0;
    }
    const int col = windowLeft_ + cursorX_ - 1;
    const int row = windowTop_ + cursorY_ - 1;
    if (out_.empty() && col == shownCol_ && row == shownRow_) return;
    MoveTo(col, row);
    shownCol_ = col, shownRow_ = row;
    Send();
  }

  void Shutdown() override {
    if (!active_) return;
    Flush();
    HandleStops(false);
    out_ += "\x1b[0m\x1b[?25h";
    if (rows_ > kHeight) {
      MoveTo(1, kHeight + 1);
    } else {
      MoveTo(1, kHeight);
      // The prompt must not land on text in the last row.
      if (RowText(kHeight).find_first_not_of(' ') != std::string::npos) out_ += "\r\n";
    }
    Send();
    tcsetattr(fd_, TCSANOW, &saved_);
    emergency.armed = 0;
    active_ = false;
  }

 protected:
  void ScreenCleared() override {
    out_ += "\x1b[0m\x1b[H\x1b[2J";
    sgr_ = 7;
    termCol_ = termRow_ = 1;
    std::fill(drawn_.begin(), drawn_.end(), Cell{});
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
    for (int row = top; row <= bottom; ++row) {
      for (int col = left; col <= right; ++col) drawn_[(row - 1) * kWidth + col - 1] = kUnknown;
    }
    // Whatever ran meanwhile may have moved the cursor and changed colours.
    termCol_ = termRow_ = 0;
    sgr_ = -1;
  }

 private:
  static constexpr Cell kUnknown{char32_t{0x110000}, 0xFF};  // no character is this
  // Unchanged cells between two changed ones that are sent along rather than
  // jumped over: a cursor positioning costs about as much.
  static constexpr int kJoinGap = 5;

  void TakeBackTerminal() {
    continued = 0;
    tcsetattr(fd_, TCSANOW, &emergency.raw);
    ScreenCleared();
  }

  bool Changed(int col, int row) const {
    const int i = (row - 1) * kWidth + col - 1;
    return !(drawn_[i] == cells_[i]);
  }

  void DrawChanges() {
    for (int row = 1; row <= kHeight; ++row) {
      const int eraseFrom = BlankFrom(row);
      int col = 1;
      while (col <= kWidth) {
        if (!Changed(col, row)) {
          ++col;
          continue;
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

  void Put(int col, int row) {
    const int i = (row - 1) * kWidth + col - 1;
    const Cell& cell = cells_[i];
    if (cell.attr != sgr_) {
      out_ += Sgr(cell.attr);
      sgr_ = cell.attr;
    }
    out_ += SingleColumn(cell.ch) ? EncodeUtf8(cell.ch) : std::string("?");
    drawn_[i] = cell;
  }

  void MoveTo(int col, int row) {
    if (col == termCol_ && row == termRow_) return;
    out_ += "\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'H';
    termCol_ = col, termRow_ = row;
  }

  void Send() {
    size_t done = 0;
    while (done < out_.size()) {
      const ssize_t n = write(fd_, out_.data() + done, out_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // a terminal that is gone cannot be drawn on
      done += static_cast<size_t>(n);
    }
    out_.clear();
  }

  int fd_;
  termios saved_;
  int rows_;
  KeyReader keys_;
  std::vector<Cell> drawn_;          ///< what the terminal shows, as far as known
  std::string out_;                  ///< sequences not yet sent
  int termCol_ = 0, termRow_ = 0;    ///< the terminal's cursor; 0 unknown
  int shownCol_ = 0, shownRow_ = 0;  ///< the model's cursor as last sent
  int sgr_ = -1;                     ///< attribute the terminal draws in; -1 unknown
  bool regionSet_ = false;
  bool active_ = true;
};

void RestoreAtExit() { RestoreInEmergency(); }

// The controlling terminal, when it can show the whole screen and this
// process may use it (not a background job); -1 otherwise.
int OpenUsableTerminal(int& rows) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return -1;
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  winsize size{};
  if (!isatty(fd) || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col < 80 || size.ws_row < 25 ||
      tcgetpgrp(fd) != getpgrp()) {
    close(fd);
    return -1;
  }
  rows = size.ws_row;
  return fd;
}

}  // namespace

std::unique_ptr<Screen> MakeHostScreen(FILE* plainStream) {
  int rows = 0;
  const int fd = OpenUsableTerminal(rows);
  if (fd < 0) return MakePlainScreen(plainStream);
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    close(fd);
    return MakePlainScreen(plainStream);
  }
  termios raw = saved;
  // Keys one by one without echo; Ctrl-C still interrupts, Enter reads as 13.
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;

  emergency.fd = fd;
  emergency.saved = saved;
  emergency.raw = raw;
  const std::string text =
      std::string("\x1b[0m\x1b[r\x1b[?25h\x1b[") + (rows > 25 ? "26;1H" : "25;1H\r\n");
  std::memcpy(emergency.text, text.data(), text.size());
  emergency.length = text.size();
  emergency.armed = 1;
  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    std::atexit(RestoreAtExit);
    atExitRegistered = true;
  }
  SetEmergencyAction(RestoreInEmergency);
  HandleStops(true);
  tcsetattr(fd, TCSANOW, &raw);
  return std::make_unique<TerminalScreen>(fd, saved, rows);
}
