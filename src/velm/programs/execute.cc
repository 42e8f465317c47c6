/*
 * Builds the program and argument list for a child and starts it through a supplied ChildStarter.
 * ChildArguments sends non-executable scripts and DOS-style "/C" lines through the interpreter.
 * ExecuteCommand can instead give the whole command line to the interpreter, then cleans up the
 * outcome it got.
 */
#include "velm/programs/execute.h"

#include <algorithm>

#include "common/text/text.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "velm/config/program_places.h"

std::vector<std::string> ChildArguments(std::string& program, std::string_view parameters) {
  // Example: "plain.sh" with " a b" becomes the interpreter with {"plain.sh", "a", "b"}; `program`
  // is rewritten in place.
  if (IsScriptName(program) && !IsExecutableFile(program)) {
    std::vector<std::string> arguments = SplitArguments(parameters);
    arguments.insert(arguments.begin(), program);
    program = InterpreterPath();
    return arguments;
  }
  const std::string interpreter = InterpreterPath();
  if (program == interpreter || FileNamePart(program) == FileNamePart(interpreter)) {
    // The DOS form "/C command" gives the whole command to the interpreter.
    const std::string text = Trim(parameters);
    const size_t end = text.find_first_of(" \t");
    const std::string first = text.substr(0, end);
    if (EqualsNoCase(first, "/C") || first == "-c") {
      // " /c" alone has no blank after the switch, so end is npos and the command is empty: {"-c",
      // ""}.
      const std::string rest = end == std::string::npos ? std::string() : Trim(text.substr(end));
      return {"-c", rest};
    }
  }
  return SplitArguments(parameters);
}

int16_t ExecuteCommand(const std::string& program, const std::string& parameters,
                       bool useInterpreter, const ChildStarter& start, ChildOutcome* outcome) {
  std::string child = program;
  std::vector<std::string> arguments;
  if (useInterpreter || child.empty()) {
    const std::string line = Trim(child + " " + parameters);
    child = InterpreterPath();
    // An empty line starts the interpreter with no arguments at all.
    if (!line.empty()) arguments = {"-c", line};
  } else {
    arguments = ChildArguments(child, parameters);
  }
  *outcome = start(child, arguments);
  // A child that never ran has no return code; the EXEC error is clamped so that it fits int16_t.
  if (outcome->execError != 0) outcome->returnWord = 0;
  return static_cast<int16_t>(std::clamp(outcome->execError, 0, 0x7FFF));
}
