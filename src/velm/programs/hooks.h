#pragma once

#include <cstdint>
#include <string>

#include "velm/programs/runner.h"
#include "velm/run.h"

/// How a hook ended.
struct HookResult {
  /// 0 when not configured, unusable, not started or successful, else the
  /// low byte of its exit code.
  uint8_t code = 0;
  uint16_t exitCode = 0;  ///< its whole return word, as messages give it
  ArchiveResult unfinished = ArchiveResult::ok;  ///< as UnfinishedResult says
  std::string path;  ///< the program as found, when it ran and failed
};

/// Runs a hook with `argument` in `directory` (empty: the start directory).
HookResult RunHook(Run& run, const HookProgram& hook, const std::string& argument,
                   const std::string& directory = "");
/// What the end of a child says of its archive: timedOut when TIMEOUT=
/// stopped it, programStopped when a signal ended it, else ok.
ArchiveResult UnfinishedResult(const ChildResult& child);
/// Looks a configured hook up once per run; one not found is reported, and
/// is not run. Not configured: not looked up.
FoundProgram LookUpHook(Run& run, const HookProgram& hook);
/// Scans `directory` with "SCAN.EXE", which runs there: virusFound,
/// scanFailed (a scan that did not happen or was stopped by the time limit)
/// or ok.
ArchiveResult ScanForViruses(Run& run, const std::string& directory);
/// Closes "FILES.FIX" and runs the fix-up program.
void RunFixer(Run& run);
/// Creates "FILES.FIX" when /F (or /C) is on.
void OpenFixList(Run& run);
/// Adds the line of a converted archive to "FILES.FIX" when it is open; a
/// failed write is a run-time error.
void ListConverted(Run& run, const std::string& archivePath, const std::string& newName);
/// The scanner's entry in the program catalogue (the /V switch enables it).
inline constexpr const char* kScannerLine = "/V";
/// Looks up "SCAN.EXE" when /V is on, reporting one missing; false when /V
/// is on and the scanner cannot be used.
[[nodiscard]] bool FindScanner(Run& run);
/// Looks up "SCAN.EXE" in its places, then the installed wrapper, into the
/// program catalogue; reports only a failed CRC test.
const FoundProgram& LookUpScanner(Run& run);
/// The scanner as looked up.
FoundProgram LookedUpScanner(const Run& run);
