/*
 * Turns any text into one log line: backslash, line end, return and tab become two-character
 * escapes, and other control bytes below 80h become \xHH.
 */
#include "common/text/escaped_line.h"

#include "common/text/text.h"
#include "platform/unicode.h"

std::string EscapedLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      case '\t':
        line += "\\t";
        break;
      default:
        // Bytes from 80h on are parts of UTF-8 characters, never a line end.
        if (byte < 0x80 && IsControlCharacter(byte)) {
          // Two upper-case hex digits, so byte 7 becomes \x07.
          line += "\\x" + HexText(byte, 2);
        } else {
          line += c;
        }
    }
  }
  return line;
}
