#include "platform/process.h"

// Quoting convention: outside double quotes every byte but a blank or tab is
// literal, backslashes included. Inside double quotes, \" stands for a double
// quote and \\ for a backslash; any other backslash is literal. A DOS command
// tail has no way to carry a double quote inside an argument, and this escape
// makes QuoteArgument and SplitArguments exact inverses for every byte string.

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitArguments(std::string_view text) {
  std::vector<std::string> arguments;
  std::string current;
  bool started = false;  // an argument is open, possibly still empty ("")
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
        current += text[++i];
      } else {
        current += c;
      }
    } else if (IsBlank(c)) {
      if (started) arguments.push_back(std::move(current));
      current.clear();
      started = false;
    } else if (c == '"') {
      quoted = true;
      started = true;
    } else {
      current += c;
      started = true;
    }
  }
  if (started) arguments.push_back(std::move(current));
  return arguments;
}

std::string QuoteArgument(std::string_view value) {
  bool needsQuotes = value.empty();
  for (char c : value) {
    if (IsBlank(c) || c == '"' || c == '<' || c == '>') needsQuotes = true;
  }
  if (!needsQuotes) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}
