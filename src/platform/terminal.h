#pragma once

#include <cstdio>
#include <string>
#include <string_view>

/// The controlling terminal as a full screen uses it: its size, raw keys,
/// bytes out, and its modes put back on every way out. What is drawn on it
/// is the business of the screen above.

/// A terminal's size in character cells.
struct TerminalSize {
  int columns = 0;  ///< cells across
  int rows = 0;     ///< cells down
};

/// Opens the controlling terminal (/dev/tty) when TERM names one that is not
/// "dumb", standard output does not go to a pipe or socket (whose text would
/// reach the terminal late, over the screen), the terminal is at least
/// `minimum` and this process may use it (not a background job); its size
/// goes to `size`. -1 otherwise.
[[nodiscard]] int OpenScreenTerminal(TerminalSize minimum, TerminalSize& size);

/// The terminal's size; false when it cannot be asked.
[[nodiscard]] bool AskTerminalSize(int fd, TerminalSize& size);

/// Keys one by one without echo; Ctrl-C still interrupts, Enter reads as 13.
/// Until LeaveRawMode, a signal that ends the process, exit() and a stop
/// (Ctrl-Z) put the modes back and write `leaveText` (at most 63 bytes);
/// SIGCONT and SIGWINCH are recorded (TerminalContinued, TakeTerminalResized).
/// False when the modes cannot be read; nothing is changed then.
[[nodiscard]] bool EnterRawMode(int fd, std::string_view leaveText);
/// Stops recording SIGCONT and SIGWINCH and acting on Ctrl-Z; the modes stay
/// raw until LeaveRawMode.
void StopFollowingTerminal();
/// The modes as EnterRawMode found them; nothing is done on exit any more.
void LeaveRawMode(int fd);

/// True when the process went on after a stop (Ctrl-Z, then fg): the shell
/// had the terminal meanwhile.
bool TerminalContinued();
/// After a stop: the raw modes set again.
void TakeTerminalBack(int fd);
/// True once after each change of the terminal's size.
bool TakeTerminalResized();

/// Writes all of `bytes`; a terminal that is gone takes the rest unseen.
void WriteToTerminal(int fd, std::string_view bytes);
/// Appends to `pending` what was typed, waiting up to `milliseconds` for it
/// (-1: until a byte comes); false when nothing can come any more.
bool ReadFromTerminal(int fd, int milliseconds, std::string& pending);
/// Hands keys back to the terminal's input for the program that reads it
/// next, as far as the system allows it.
void GiveBackToTerminal(int fd, std::string_view keys);
/// True when `stream` writes to the terminal `fd` is.
bool StreamOnTerminal(FILE* stream, int fd);
void CloseTerminal(int fd);
