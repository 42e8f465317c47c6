#pragma once

#include <string>
#include <string_view>

/// Value of an environment variable, the name compared case-blind; empty when unset.
std::string GetEnvironment(std::string_view name);

/// Records argument 0 at start-up.
void SetProgramArgument(const char* argv0);

/// The command interpreter: $COMSPEC, else /bin/sh.
std::string InterpreterPath();

/// Full path of the running program as the host started it (%Z).
std::string ProgramPath();

/// The name of this host; empty when it cannot be read.
std::string HostName();

/// A name for this process that no other process on any host shares: the
/// host's name, the process id and the time of the call ("host:1234:1765843200.123").
std::string ProcessIdentity();
