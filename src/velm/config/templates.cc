#include "velm/config/templates.h"

#include "common/text/text.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace {

/// A value that could split into two arguments, read as a redirection or mean
/// something to a shell reaches the child quoted, as one argument.
std::string ArgumentValue(std::string_view value) {
  return value.empty() ? std::string() : QuoteArgument(value);
}

/// The file name without its extension.
std::string BaseName(std::string_view path) {
  std::string name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

/// Value of the macro letter `letter` (upper case) for `argument`; false when
/// it is not a macro.
bool MacroValue(char letter, const std::string& argument, std::string* value) {
  switch (letter) {
    case '%': *value = "%"; return true;
    case '1': *value = ArgumentValue(argument); return true;
    case 'D': *value = ArgumentValue(argument.substr(0, 1)); return true;
    case 'E': *value = ArgumentValue(ExtensionOf(argument)); return true;
    case 'F': *value = ArgumentValue(FileNamePart(argument)); return true;
    case 'N': *value = ArgumentValue(BaseName(argument)); return true;
    case 'P': *value = ArgumentValue(DirectoryPart(argument)); return true;
    case 'S': *value = ArgumentValue(AddSeparator(DirectoryPart(argument))); return true;
    case 'Z': *value = ArgumentValue(ProgramPath()); return true;
    default: return false;
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

/// Position of the first `token` in `text` that is not inside double quotes.
size_t FindOutsideQuotes(std::string_view text, std::string_view token) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!quoted && text.compare(i, token.size(), token) == 0) return i;
    if (text[i] == '\\' && quoted && i + 1 < text.size()) {
      ++i;
    } else if (text[i] == '"') {
      quoted = !quoted;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string ExpandEnvironment(std::string_view text) {
  return ExpandEnvironment(text, ValueQuoting::argument);
}

std::string ExpandEnvironment(std::string_view text, ValueQuoting quoting) {
  std::string result;
  std::string rest(text);
  for (;;) {
    const size_t open = rest.find('%');
    if (open == std::string::npos) {
      result += rest;
      break;
    }
    result.append(rest, 0, open);
    rest.erase(0, open + 1);
    const size_t close = rest.find('%');
    if (close == std::string::npos) {
      result += "%" + rest;
      break;
    }
    const std::string name = UpperCase(rest.substr(0, close));
    rest.erase(0, close + 1);
    // COMSPEC is always set on DOS; here it names the interpreter all the same.
    const std::string value = name.empty()        ? std::string()
                              : name == "COMSPEC" ? InterpreterPath()
                                                  : GetEnvironment(name);
    if (!value.empty()) {
      result += quoting == ValueQuoting::argument ? ArgumentValue(value) : value;
    } else {
      // The closing sign may open the next reference.
      result += "%" + name;
      rest.insert(0, "%");
    }
  }
  return result;
}

std::string ExpandTemplate(const std::string& argument, const std::string& commandTemplate) {
  std::string rest = ExpandEnvironment(commandTemplate);
  std::string result;
  size_t percent;
  while ((percent = rest.find('%')) != std::string::npos) {
    if (percent + 1 == rest.size()) {
      rest.erase(percent);
      break;
    }
    std::string value;
    if (MacroValue(UpperChar(rest[percent + 1]), argument, &value)) {
      result.append(rest, 0, percent);
      result += value;
      rest.erase(0, percent + 2);
    } else {
      rest.erase(percent, 2);
    }
  }
  return result + rest;
}

std::string TakeRedirection(std::string_view token, std::string& text) {
  const size_t at = FindOutsideQuotes(text, token);
  if (at == std::string::npos) return {};
  text.erase(at, token.size());
  size_t end = at;
  while (end < text.size() && text[end] == ' ') ++end;
  text.erase(at, end - at);
  // The file name runs to the next blank outside quotes; its quotes go.
  std::string file;
  bool quoted = false;
  end = at;
  for (; end < text.size() && (quoted || !IsBlank(text[end])); ++end) {
    if (text[end] == '"') {
      quoted = !quoted;
    } else if (quoted && text[end] == '\\' && end + 1 < text.size() &&
               (text[end + 1] == '"' || text[end + 1] == '\\')) {
      file += text[++end];
    } else {
      file += text[end];
    }
  }
  text.erase(at, end - at);
  return file;
}
