#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

class MemoryServices;

/// Starts one child and waits for it; RunChild in velm, a counting fake in tests.
using ChildStarter =
    std::function<ChildOutcome(const std::string& program, const std::vector<std::string>& arguments)>;

/// Which swap methods may be tried (/M).
struct SwapPermissions {
  bool xms = false;
  bool ems = false;
};

/// The command interpreter: $COMSPEC, else /bin/sh.
std::string InterpreterPath();

/// A name ending in ".BAT", ".BTM" or ".SH" (any case).
bool IsScriptName(std::string_view name);

/// The program and argument list that run `program` with the command text
/// `parameters`: a script that is not executable runs through the
/// interpreter; the interpreter takes everything after "/C" (or "-c") as one
/// command.
std::vector<std::string> ChildArguments(std::string& program, std::string_view parameters);

/// Gives the heap back around the child, swaps out when allowed and possible,
/// runs the child and regains the memory. 0 the child ran (its outcome in
/// `outcome`); positive an EXEC error; -1 no room to save the heap's free
/// list; -2 the block could not be shrunk; -3 the memory was not regained
/// after the child; -4 too little memory left for a child. With
/// `useInterpreter` (or an empty program) the parameters run through the
/// interpreter.
[[nodiscard]] int16_t ExecuteCommand(MemoryServices& memory, SwapPermissions swap,
                                     const std::string& program, const std::string& parameters,
                                     bool useInterpreter, const ChildStarter& start,
                                     ChildOutcome* outcome);

/// Swaps velm out to XMS, else EMS, runs the child and swaps back: 0 the child
/// ran, positive an EXEC error, negative when no swap method worked (the
/// child did not run).
[[nodiscard]] int16_t SwapExecute(MemoryServices& memory, SwapPermissions swap,
                                  const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const ChildStarter& start, ChildOutcome* outcome);
