#include "velm/programs/hooks.h"

#include <cerrno>
#include <cstdio>

#include "common/report/messages.h"
#include "common/text/escaped_line.h"
#include "common/text/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/run_error.h"
#include "ui/run_view.h"
#include "velm/config/install_dirs.h"
#include "velm/config/templates.h"
#include "velm/programs/lookup.h"
#include "velm/programs/runner.h"

namespace {

constexpr const char* kFixListName = "FILES.FIX";
/// The ClamAV wrapper that an install puts in <libexecdir>/velm.
constexpr const char* kInstalledScanner = "scan";

// Why a scanner run that failed did not scan, or "" when it did.
std::string ScanNotDoneReason(const ChildResult& child) {
  if (child.execResult != 0) {
    return "could not be started (DOS error " + std::to_string(child.execResult) + ")";
  }
  if (child.timedOut) return "was stopped by TIMEOUT=";
  if ((child.exitCode >> 8) != 0) return "was ended by a signal";
  return {};
}

}  // namespace

FoundProgram LookUpHook(Run& run, const HookProgram& hook) {
  if (hook.program.empty()) return {};
  FoundProgram& found = run.programs[hook.line];
  if (found.status != ProgramStatus::notLookedUp) return found;
  found.status = FindProgram(run, hook.program, "VELM", true, found.path, LookupKind::program);
  if (found.status == ProgramStatus::notFound) {
    ReportWarning(run.report, "User-defined hook program not found", true);
  }
  return found;
}

ArchiveResult UnfinishedResult(const ChildResult& child) {
  if (child.timedOut) return ArchiveResult::timedOut;
  // The high byte of the return word is the signal's kind, as on DOS.
  if (child.execResult == 0 && (child.exitCode >> 8) != 0) {
    return ArchiveResult::programStopped;
  }
  return ArchiveResult::ok;
}

HookResult RunHook(Run& run, const HookProgram& hook, const std::string& argument,
                   const std::string& directory) {
  const FoundProgram found = LookUpHook(run, hook);
  if (found.status != ProgramStatus::found) return {};
  const std::string text = ExpandTemplate(argument, hook.commandTemplate);
  const ChildResult child = RunProgram(run, found.path, text, directory);
  if (!child.Failed()) return {};
  if (child.execResult != 0) {
    ReportError(run.report,
                "Internal error executing " + FileNamePart(found.path) + " code " +
                    std::to_string(child.execResult),
                true);
    return {};
  }
  return {static_cast<uint8_t>(child.exitCode & 0xFF), child.exitCode, UnfinishedResult(child),
          found.path};
}

ArchiveResult ScanForViruses(Run& run, const std::string& directory) {
  if (run.state.scannerFailed) return ArchiveResult::scanFailed;
  const std::string text = QuoteArgument(directory) + " " + run.settings.scanOptions;
  const std::string scanner = LookedUpScanner(run).path;
  const ChildResult child = RunProgram(run, scanner, text, directory);
  if (!child.Failed()) return ArchiveResult::ok;
  // A scan that did not happen, or was cut short, saw none or only some of
  // the files: never let them count as clean.
  const std::string why = ScanNotDoneReason(child);
  if (!why.empty()) {
    ReportError(run.report, "Virus scanner " + scanner + " " + why, true);
    return ArchiveResult::scanFailed;
  }
  switch (child.exitCode & 0xFF) {
    case 0:
    case 3:
      break;
    case 1:
      ++run.stats.infected;
      return ArchiveResult::virusFound;
    case 2:
      // The scanner itself failed: what it looked at is unknown, so nothing
      // passes as clean. A scanner that cannot work (ClamAV without its
      // database) fails the same way on every archive: said once, run no more.
      ReportError(run.report, "SCAN.EXE encountered an execution error.", true);
      ShowStatus(run.report,
                 "Archives stay as they are, not scanned: put the scanner right (ClamAV: run "
                 "freshclam) and run velm again.");
      run.state.scannerFailed = true;
      return ArchiveResult::scanFailed;
    case 4:
      ReportWarning(run.report, "Virus scan was aborted at the keyboard.", true);
      break;
    default:
      ReportError(run.report, "Unknown error code returned by SCAN.EXE.", true);
      break;
  }
  return ArchiveResult::ok;
}

void RunFixer(Run& run) {
  if (run.settings.listConverted && run.fixList.IsOpen() && run.fixList.Close() != 0) {
    VELM_RUN_ERROR(kDosWriteError, std::string("closing ") + kFixListName, run.fixList.HostError());
  }
  if (run.state.escapePressed || !run.settings.callFixer || run.settings.dryRun ||
      run.stats.converted == 0) {
    return;
  }
  if (run.view != nullptr) run.view->Line({});
  LogTextBlank(run.report, "Fixing the description file(s)", true);
  if (const HookResult fixer = RunHook(run, run.settings.fixer, ""); fixer.code != 0) {
    ReportError(
        run.report,
        FileNamePart(fixer.path) + " returned an error code of " + std::to_string(fixer.exitCode),
        true);
  }
}

void OpenFixList(Run& run) {
  if (!run.settings.listConverted || run.settings.dryRun) return;
  // A fresh file renamed into place: a link planted at the name is replaced,
  // never written through.
  if (const int rc = run.fixList.CreateFresh(kFixListName); rc != 0) {
    VELM_RUN_ERROR(rc, std::string("cannot create ") + kFixListName, run.fixList.HostError());
  }
}

void ListConverted(Run& run, const std::string& archivePath, const std::string& newName) {
  if (!run.settings.listConverted || !run.fixList.IsOpen()) return;
  // One line per archive, whatever its name holds: FIXER= reads them.
  if (run.fixList.WriteLine(EscapedLine(archivePath) + " " + EscapedLine(newName)) != 0) {
    VELM_RUN_ERROR(kDosWriteError, std::string("writing ") + kFixListName, run.fixList.HostError());
  }
}

const FoundProgram& LookUpScanner(Run& run) {
  FoundProgram& found = run.programs[kScannerLine];
  found.status = FindProgram(run, "SCAN.EXE", "SCANV", true, found.path, LookupKind::program);
  if (found.status != ProgramStatus::notFound) return found;
  // An installed velm brings its scanner wrapper in its own lib directory.
  for (const std::string& dir : InstalledLibexecDirectories()) {
    if (const std::string wrapper = JoinPath(dir, kInstalledScanner); IsExecutableFile(wrapper)) {
      found.path = wrapper;
      found.status = TestFoundProgram(run, true, found.path);
      break;
    }
  }
  return found;
}

FoundProgram LookedUpScanner(const Run& run) { return LookedUp(run, kScannerLine); }

bool FindScanner(Run& run) {
  if (!run.settings.virusScan) return true;
  const ProgramStatus status = LookUpScanner(run).status;
  if (status == ProgramStatus::notFound) {
    ReportError(run.report, "Could not find SCAN.EXE - virus scanning skipped", true);
  } else if (status == ProgramStatus::found && !run.settings.convertNested) {
    // The scan is a step of looking inside an archive, which /N- leaves out.
    ReportWarning(run.report, "/V with /N- scans nothing: no archive is looked into", true);
  }
  return status == ProgramStatus::found;
}
