// Feeds arbitrary configuration lines through the classification and the key
// handlers, as ReadConfiguration does after the environment expansion.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/run_error.h"
#include "ui/screen.h"
#include "velm/config/config_file.h"
#include "velm/config/templates.h"
#include "velm/run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  std::string classified = line;
  const ConfigKey key = ClassifyLine(classified);
  // UNIXUNARC= is the last key.
  if (static_cast<int>(key) > static_cast<int>(ConfigKey::unixUnarc)) __builtin_trap();
  const bool isKey = key != ConfigKey::unknown && key != ConfigKey::comment;
  if (isKey && classified.size() >= line.size()) __builtin_trap();
  if (key == ConfigKey::unknown && classified != line) __builtin_trap();

  MemoryScreen screen;
  Run run;
  run.screen = &screen;
  run.report.console = &screen;
  run.configured.verifyCrc = false;
  try {
    ApplyConfigurationLine(run, ExpandEnvironment(line));
  } catch (const ProgramExit&) {
    // A SWITCH= line turning /Y on may meet a corrupt VELM.CRC: a designed end.
  }
  for (const ArchiveType& type : run.configured.packers) {
    if (type.extension.size() > 4) __builtin_trap();
  }
  for (const SfxSignature& sfx : run.configured.sfxSignatures) {
    if (sfx.extension.empty() || sfx.extension.size() > 4) __builtin_trap();
  }
  return 0;
}
