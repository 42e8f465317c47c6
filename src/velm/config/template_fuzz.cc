// An archive name and a command template taken from the input: expansion and
// the redirections taken from its result never crash, and a name never turns
// into a second argument or a redirection.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"
#include "velm/config/templates.h"

namespace {

constexpr const char* kTokens[] = {">>", "<", ">"};

// Takes every redirection as the runner does; the text never grows, and it
// shrinks whenever a file name was taken.
void TakeAll(std::string& text) {
  for (const char* token : kTokens) {
    const size_t before = text.size();
    const std::string file = TakeRedirection(token, text);
    if (text.size() > before) __builtin_trap();
    if (!file.empty() && text.size() >= before) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  const std::string argument = input.substr(0, cut);
  const std::string commandTemplate = cut == std::string::npos ? "" : input.substr(cut + 1);

  std::string expanded = ExpandTemplate(argument, commandTemplate);
  TakeAll(expanded);

  // %1 as the only macro: the name comes back exactly once, as one argument,
  // and only the template's own redirection is taken.
  if (!argument.empty()) {
    std::string text = ExpandTemplate(argument, "prog %1 >out");
    if (!TakeRedirection(">>", text).empty()) __builtin_trap();
    if (!TakeRedirection("<", text).empty()) __builtin_trap();
    if (TakeRedirection(">", text) != "out") __builtin_trap();
    if (SplitArguments(text) != std::vector<std::string>{"prog", argument}) __builtin_trap();
  }

  // Whatever follows a quoted value, no token inside the quotes is taken.
  const std::string prefix = "prog " + QuoteArgument(argument) + " ";
  std::string text = prefix + commandTemplate;
  TakeAll(text);
  if (text.compare(0, prefix.size(), prefix) != 0) __builtin_trap();
  return 0;
}
