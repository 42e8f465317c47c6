/*
 * Opens and drives the controlling terminal for a full screen: OpenScreenTerminal picks /dev/tty,
 * EnterRawMode saves its modes and switches to unechoed single keys, and LeaveRawMode puts them
 * back. While raw, the file-level emergency record holds the saved and raw modes and a leave text,
 * so exit(), a fatal second termination signal and a Ctrl-Z stop can restore the terminal from
 * handler context. SIGCONT and SIGWINCH handlers only set flags, which the caller polls through
 * TerminalContinued and TakeTerminalResized and answers with TakeTerminalBack and a redraw.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
  // Disarming before acting makes the restore happen at most once, even when both the emergency
  // action and the atexit hook run.
  emergency.armed = 0;
  PutTerminalBack();
}

void RestoreAtExit() { RestoreInEmergency(); }

// Set when the program went on after a stop (Ctrl-Z, then fg): the shell had
// the terminal meanwhile, so the modes are set again and the screen redrawn.
volatile sig_atomic_t continued = 0;
// Set when the terminal changed its size.
volatile sig_atomic_t resized = 0;

void OnContinue(int) { continued = 1; }
void OnResize(int) { resized = 1; }

// Ctrl-Z: give the shell a sane terminal, then stop with the child.
void BeforeStop() {
  // Unlike RestoreInEmergency this leaves armed set, so the modes are still restored at exit after
  // the process is continued.
  if (emergency.armed) PutTerminalBack();
}
void AfterStop() { continued = 1; }

enum class Follow : uint8_t { on, off };

// Follow::off returns SIGCONT and SIGWINCH to their defaults and clears the stop actions; the
// Ctrl-Z handler itself stays installed by SetStopActions.
void HandleStops(Follow follow) {
  const bool on = follow == Follow::on;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = on ? OnContinue : SIG_DFL;
  sigaction(SIGCONT, &action, nullptr);
  action.sa_handler = on ? OnResize : SIG_DFL;
  sigaction(SIGWINCH, &action, nullptr);
  SetStopActions(on ? BeforeStop : nullptr, on ? AfterStop : nullptr);
}

bool LargeEnough(TerminalSize size, TerminalSize minimum) {
  return size.columns >= minimum.columns && size.rows >= minimum.rows;
}

bool StandardOutputIsPiped() {
  struct stat status {};
  if (fstat(STDOUT_FILENO, &status) != 0) return false;
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

}  // namespace

int OpenScreenTerminal(TerminalSize minimum, TerminalSize& size) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return -1;
  if (StandardOutputIsPiped()) return -1;
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  // A foreground process group other than ours means this process runs as a background job, so it
  // gets -1 too.
  if (!isatty(fd) || !AskTerminalSize(fd, size) || !LargeEnough(size, minimum) ||
      tcgetpgrp(fd) != getpgrp()) {
    close(fd);
    return -1;
  }
  return fd;
}

bool AskTerminalSize(int fd, TerminalSize& size) {
  winsize asked{};
  if (ioctl(fd, TIOCGWINSZ, &asked) != 0) return false;
  size.columns = asked.ws_col, size.rows = asked.ws_row;
  return true;
}

bool EnterRawMode(int fd, std::string_view leaveText) {
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return false;
  termios raw = saved;
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR);
  // With VMIN and VTIME at 0 a read returns at once with what is there; waiting is left to poll in
  // ReadFromTerminal.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;

  emergency.fd = fd;
  emergency.saved = saved;
  emergency.raw = raw;
  // The leave text is cut to 63 bytes, so a longer leaveText loses its tail.
  emergency.length = std::min(leaveText.size(), sizeof emergency.text - 1);
  std::memcpy(emergency.text, leaveText.data(), emergency.length);
  emergency.armed = 1;
  // The atexit hook is registered once per process, however often raw mode is entered again.
  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    std::atexit(RestoreAtExit);
    atExitRegistered = true;
  }
  SetEmergencyAction(RestoreInEmergency);
  HandleStops(Follow::on);
  // The raw modes are set last, after every restore path is armed, so no way out leaves them
  // behind.
  tcsetattr(fd, TCSANOW, &raw);
  return true;
}

void StopFollowingTerminal() { HandleStops(Follow::off); }

void LeaveRawMode(int fd) {
  tcsetattr(fd, TCSANOW, &emergency.saved);
  emergency.armed = 0;
}

bool TerminalContinued() { return continued != 0; }

void TakeTerminalBack(int fd) {
  continued = 0;
  tcsetattr(fd, TCSANOW, &emergency.raw);
}

bool TakeTerminalResized() {
  if (!resized) return false;
  resized = 0;
  return true;
}

void WriteToTerminal(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

bool ReadFromTerminal(int fd, int milliseconds, std::string& pending) {
  pollfd p{fd, POLLIN, 0};
  const int ready = poll(&p, 1, milliseconds);
  // An interrupted poll still counts as able to go on; any other poll error means no input can
  // come.
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buffer[64];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) pending.append(buffer, static_cast<size_t>(got));
  return got > 0 || (got < 0 && errno == EINTR);
}

void GiveBackToTerminal(int fd, std::string_view keys) {
  for (char c : keys) {
    // Each TIOCSTI pushes one byte into the input queue; the first refusal drops the remaining
    // keys.
    if (ioctl(fd, TIOCSTI, &c) != 0) break;
  }
}

bool StreamOnTerminal(FILE* stream, int fd) {
  // /dev/tty has a device number of its own: compare the sessions whose
  // controlling terminal each one is.
  if (stream == nullptr || !isatty(fileno(stream))) return false;
  const pid_t session = tcgetsid(fileno(stream));
  return session != -1 && session == tcgetsid(fd);
}

void CloseTerminal(int fd) { close(fd); }
