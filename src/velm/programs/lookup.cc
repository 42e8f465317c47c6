#include "velm/programs/lookup.h"

#include "common/integrity/checksum_file.h"
#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/environment.h"

namespace {

bool HasExecutableExtension(const std::string& name) {
  const std::string ext = ExtensionOf(name);
  return name.size() > 4 && name[name.size() - 4] == '.' &&
         (EqualsNoCase(ext, "EXE") || EqualsNoCase(ext, "COM"));
}

}  // namespace

ProgramStatus FindProgram(Run& run, const std::string& name, const std::string& envVar,
                          bool crcTest, std::string& resultPath) {
  return FindProgram(run, name, envVar, crcTest, resultPath,
                     crcTest ? LookupKind::program : LookupKind::file);
}

ProgramStatus FindProgram(Run& run, const std::string& name, const std::string& envVar,
                          bool crcTest, std::string& resultPath, LookupKind kind) {
  std::string wanted = name;  // resultPath may be the same string
  if (UpperCase(wanted) == "%COMSPEC%") {
    resultPath = InterpreterPath();
    return UsableAs(resultPath, LookupKind::program) ? ProgramStatus::found
                                                     : ProgramStatus::notFound;
  }
  // Programs are often first looked up while the current directory is a work
  // subdirectory full of an archive's files; relative names are taken from
  // where velm was started, so nothing unpacked is ever found and run.
  const std::string& base = run.state.startDirectory;
  if (wanted.find('/') != std::string::npos) {
    if (const std::string direct = BasedPath(base, wanted); UsableAs(direct, kind)) {
      resultPath = direct;
      // A program named by its path passes the same test as one found by a
      // search: VELM.CRC guards what runs, however VELM.CFG names it.
      return TestFoundProgram(run, crcTest, resultPath);
    }
    wanted = FileNamePart(wanted);
  }
  std::string path = SearchFile(wanted, envVar, kind, base, &run);
  if (path.empty() && HasExecutableExtension(wanted)) {
    path = SearchFile(wanted.substr(0, wanted.size() - 4), envVar, kind, base, &run);
  }
  resultPath = path;
  if (path.empty()) return ProgramStatus::notFound;
  return TestFoundProgram(run, crcTest, resultPath);
}

ProgramStatus TestFoundProgram(Run& run, bool crcTest, std::string& resultPath) {
  if (!crcTest || !run.settings.verifyCrc) return ProgramStatus::found;
  // With /Y+ shown, a program that the file does not list would otherwise
  // run unchecked without a word; once a run is enough to learn the cure.
  if (!IsListed(run.checksums, resultPath) && !run.state.uncheckedReported) {
    run.state.uncheckedReported = true;
    ReportWarning(run.report,
                  "Not in VELM.CRC, so not checked: " + resultPath +
                      " (update-crc adds the programs of a VELM.CFG, see velm.cfg(5))",
                  true);
  }
  if (!TestProgramCrc(run.checksums, resultPath)) {
    ReportDanger(run.report, resultPath + " failed its CRC test", true);
    resultPath.clear();
    return ProgramStatus::crcFailed;
  }
  return ProgramStatus::found;
}

FoundProgram LookedUp(const Run& run, const std::string& line) {
  const auto entry = run.programs.find(line);
  return entry == run.programs.end() ? FoundProgram{} : entry->second;
}
