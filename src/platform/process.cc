#include "platform/process.h"

// Quoting convention: outside double quotes every byte but a blank or tab is
// literal, backslashes included. Inside double quotes, a backslash before ",
// \, $ or ` stands for that character; any other backslash is literal. A DOS
// command tail has no way to carry a double quote inside an argument, and this
// escape makes QuoteArgument and SplitArguments exact inverses for every byte
// string. It is also how a POSIX shell reads double quotes, so a quoted value
// stays one literal word when the configuration hands the text to a shell.

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Escaped inside double quotes, both here and by a shell.
bool IsEscaped(char c) { return c == '"' || c == '\\' || c == '$' || c == '`'; }

// Characters a shell would treat specially outside quotes.
bool NeedsQuotes(char c) {
  return IsBlank(c) || std::string_view("\n\"<>$`\\';&|()*?[]#~{}!").find(c) !=
                           std::string_view::npos;
}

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
      } else if (c == '\\' && i + 1 < text.size() && IsEscaped(text[i + 1])) {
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
    if (NeedsQuotes(c)) needsQuotes = true;
  }
  if (!needsQuotes) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    if (IsEscaped(c)) quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}
