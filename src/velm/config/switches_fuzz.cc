// Arbitrary switch texts, and the same bytes cut at NULs into command-line
// arguments: no file specification may be lost or changed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text/text.h"
#include "platform/run_error.h"
#include "ui/screen.h"
#include "velm/config/switches.h"
#include "velm/run.h"

namespace {

void SetUp(Run& run, MemoryScreen& screen) {
  run.screen = &screen;
  run.report.console = &screen;
  run.configured.verifyCrc = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  MemoryScreen screen;
  try {
    Run run;
    SetUp(run, screen);
    std::string text = input;
    ParseSwitches(run, text);
    if (text.size() > input.size()) __builtin_trap();
    if (run.report.logLevel != 1 && run.report.logLevel != 2) __builtin_trap();
    if (run.configured.targetExtension.size() > 3) __builtin_trap();
    if (std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
      __builtin_trap();
    }

    std::vector<std::string> arguments;
    size_t start = 0;
    for (size_t end; (end = input.find('\0', start)) != std::string::npos; start = end + 1) {
      arguments.push_back(input.substr(start, end - start));
    }
    arguments.push_back(input.substr(start));
    Run other;
    SetUp(other, screen);
    const std::vector<std::string> specs = ApplyCommandLine(other, arguments);
    for (const std::string& arg : arguments) {
      const bool plainName = !Trim(arg).empty() && arg[0] != '/';
      if (plainName && std::find(specs.begin(), specs.end(), arg) == specs.end()) {
        __builtin_trap();
      }
    }
  } catch (const ProgramExit&) {
    // /Y may load a corrupt VELM.CRC found on the way: a designed end.
  }
  return 0;
}
