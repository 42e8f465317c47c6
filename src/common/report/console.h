#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

/// Where the reporter shows what it says: the message line and the console
/// of the screen, which lays them out. Messages place no text themselves.
class Console {
 public:
  virtual ~Console() = default;
  /// `text` on the message line in `attr`, cut to its width; also a line of
  /// the plain transcript when `transcribed`. Empty text shows nothing.
  virtual void ShowMessage(std::string_view text, uint8_t attr, bool transcribed) = 0;
  /// A log line, written to the terminal the console is drawn on.
  virtual void LogLine(std::string_view text) = 0;
  /// A fatal error: `text` on the rest of the line under way, cut to the room
  /// left; `hint`, when there is one, whole on a line of its own; a blank line.
  virtual void ShowFatal(std::string_view text, std::string_view hint) = 0;
  /// True when `stream` writes to the terminal the console is drawn on: text
  /// for it belongs in the console, or it lands over the screen unseen by it.
  virtual bool DrawsOn(FILE* stream) const = 0;
};
