#pragma once

#include <string>

/// Raw, non-blocking keys of a terminal as DOS key codes: a character,
/// kKeyEscape for a lone Escape, kKeyExtended for a cursor or function key.
class TerminalKeys {
 public:
  explicit TerminalKeys(int fd) : fd_(fd) {}

  bool Pressed();
  /// Waits for a key; Escape when the terminal is gone.
  int Read();
  /// Takes a lone Escape from what was typed and leaves everything else.
  bool TakeEscape();
  /// Keys read but not used, handed back to the terminal's input for the
  /// program that reads it next (where the system allows it).
  void GiveBack();

 private:
  static constexpr int kSequenceWait = 25;  // milliseconds

  /// Reads what is there, waiting up to `milliseconds` (-1: until a byte
  /// comes); false when nothing can come any more.
  bool Fill(int milliseconds);
  /// ESC [ parameters final, ESC O x, or ESC and one key (Alt with a key); a
  /// sequence split between two reads is waited for briefly.
  void TakeSequence();

  int fd_;
  std::string pending_;  ///< bytes read and not yet taken
};
