// Arbitrary SFX= values: either one well-formed entry or a syntax error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/screen.h"
#include "velm/config/sfx.h"
#include "velm/run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  MemoryScreen screen;
  Run run;
  run.screen = &screen;
  run.report.console = &screen;
  ParseSfxLine(run, value);
  const auto& list = run.configured.sfxSignatures;
  if (list.size() > 1) __builtin_trap();
  if (list.size() != static_cast<size_t>(run.configured.sfxConfigured)) __builtin_trap();
  if (!list.empty()) {
    const SfxSignature& entry = list.front();
    if (entry.extension.empty() || entry.extension.size() > 4) __builtin_trap();
    for (char c : entry.extension) {
      if (c >= 'a' && c <= 'z') __builtin_trap();
    }
    // Every escape takes at least one character for its byte.
    if (entry.signature.size() > value.size()) __builtin_trap();
  }
  return 0;
}
