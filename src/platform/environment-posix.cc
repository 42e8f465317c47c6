/*
 * Reads the environment, the program's own path, the host name and a per-process identity for the
 * rest of velm. Argument 0 is kept in a function-local static that SetProgramArgument fills at
 * start-up.
 */
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/environment.h"

extern char** environ;

namespace {

std::string& ProgramArgument() {
  static std::string argv0;
  return argv0;
}

bool SameNameCaseBlind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string GetEnvironment(std::string_view name) {
  if (name.empty()) return {};
  std::string exact(name);
  // An exact match wins. Otherwise the first entry in environ whose name is equal case-blind is
  // taken, so "path" finds PATH.
  if (const char* value = std::getenv(exact.c_str())) return value;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text = *entry;
    size_t equals = text.find('=');
    if (equals != std::string_view::npos && SameNameCaseBlind(text.substr(0, equals), name)) {
      return std::string(text.substr(equals + 1));
    }
  }
  return {};
}

void SetProgramArgument(const char* argv0) { ProgramArgument() = argv0 ? argv0 : ""; }

std::string InterpreterPath() {
  const std::string comspec = GetEnvironment("COMSPEC");
  return comspec.empty() ? "/bin/sh" : comspec;
}

std::string ProgramPath() {
  char buffer[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from the length it returns. Without
  // /proc, the recorded argument 0 is used instead.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return std::string(buffer, static_cast<size_t>(n));
  return ProgramArgument();
}

std::string HostName() {
  char name[256] = {};
  // One byte of the zeroed buffer is kept back, so a truncated name still ends in a NUL.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string ProcessIdentity() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return HostName() + ":" + std::to_string(getpid()) + ":" + std::to_string(now.tv_sec) +
         "." + std::to_string(now.tv_nsec / 1000000);
}
