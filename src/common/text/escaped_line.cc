#include "common/text/escaped_line.h"

#include "common/text/text.h"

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
        if (byte < 0x20 || byte == 0x7F) {
          line += "\\x" + HexText(byte, 2);
        } else {
          line += c;
        }
    }
  }
  return line;
}
