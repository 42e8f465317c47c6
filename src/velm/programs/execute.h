#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

/// Starts one child and waits for it; RunChild in velm, a counting fake in tests.
using ChildStarter =
    std::function<ChildOutcome(const std::string& program, const std::vector<std::string>& arguments)>;

/// The program and argument list that run `program` with the command text
/// `parameters`: a script that is not executable runs through the
/// interpreter; the interpreter takes everything after "/C" (or "-c") as one
/// command.
std::vector<std::string> ChildArguments(std::string& program, std::string_view parameters);

/// Runs the child: 0 it ran (its outcome in `outcome`), else the EXEC error.
/// With `useInterpreter` (or an empty program) the parameters run through the
/// interpreter.
[[nodiscard]] int16_t ExecuteCommand(const std::string& program, const std::string& parameters,
                                     bool useInterpreter, const ChildStarter& start,
                                     ChildOutcome* outcome);
