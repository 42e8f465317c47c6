/*
 * Lists every outside program the configuration names, each with the full path a run would start,
 * resolving it through the same lookups a run uses. Unpackers are looked up with the VELM variable
 * and packers with ARCHIVES. The four hooks follow with VELM, and the scanner entry always comes
 * last. A program that is not found keeps its entry with an empty path, so the caller sees it as
 * named but missing.
 */
#include "velm/programs/program_list.h"

#include <utility>

#include "velm/programs/hooks.h"
#include "velm/programs/lookup.h"

namespace {

// An empty name makes no entry, so an unset hook or an archive type with no program is left out of
// the list.
void Add(Run& run, std::vector<ConfiguredProgram>& list, std::string line, const std::string& name,
         const std::string& envVar) {
  if (name.empty()) return;
  ConfiguredProgram program{std::move(line), name, {}};
  if (FindProgram(run, name, envVar, false, program.path, LookupKind::program) !=
      ProgramStatus::found) {
    program.path.clear();
  }
  list.push_back(std::move(program));
}

}  // namespace

std::vector<ConfiguredProgram> FindConfiguredPrograms(Run& run) {
  std::vector<ConfiguredProgram> list;
  // The places and variables of the callers that look these up in a run.
  for (const ArchiveType& type : run.settings.unpackers) {
    Add(run, list, "UNARC=" + type.extension, type.program, "VELM");
  }
  for (const ArchiveType& type : run.settings.packers) {
    Add(run, list, "ARC=" + type.extension, type.program, "ARCHIVES");
  }
  // Pointers into the settings, listed in the order PRE, MID, POST, FIXER, which is also the order
  // of the entries in the result.
  const std::pair<const char*, const HookProgram*> hooks[] = {
      {"PRE=", &run.settings.preHook},
      {"MID=", &run.settings.midHook},
      {"POST=", &run.settings.postHook},
      {"FIXER=", &run.settings.fixer},
  };
  for (const auto& [key, hook] : hooks) Add(run, list, key, hook->program, "VELM");
  const FoundProgram& scanner = LookUpScanner(run);
  // The scanner entry is added even when the scanner is not found; its path is then empty, like an
  // unfound program from Add.
  list.push_back({kScannerLine, "SCAN.EXE",
                  scanner.status == ProgramStatus::found ? scanner.path : std::string()});
  return list;
}
