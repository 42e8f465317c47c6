#include "velm/driver/outcome_log.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/links.h"
#include "platform/run_error.h"
#include "velm/driver/archive_context.h"

using nlohmann::json;

namespace {

// A name that is not UTF-8 keeps its exact bytes in "<key>_hex" beside a
// readable form with U+FFFD in place of the bytes that are not.
void PutName(json& record, const std::string& key, const std::string& name) {
  try {
    (void)json(name).dump();
    record[key] = name;
  } catch (const json::type_error&) {
    std::string hex;
    for (unsigned char c : name) hex += HexText(c, 2);
    record[key + "_hex"] = hex;
    record[key] = json::parse(json(name).dump(-1, ' ', false, json::error_handler_t::replace));
  }
}

std::string TimeStampText() {
  const LocalTime t = Now();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

// A record that cannot be written is a disk write error, as for the log; the
// file is closed first, so that the records before it stay and the end of the
// run writes no more.
void WriteRecord(Run& run, const json& record) {
  const std::string line = record.dump(-1, ' ', false, json::error_handler_t::replace);
  if (run.outcomeLog.WriteLine(line) != 0) {
    const int hostError = run.outcomeLog.HostError();
    (void)run.outcomeLog.Close();
    VELM_RUN_ERROR(kDosWriteError, "writing the JSON outcome file", hostError);
  }
}

}  // namespace

void OpenOutcomeLog(Run& run) {
  run.state.startTime = TimeStampText();
  const std::string name = GetEnvironment("VELMJSON");
  if (name.empty()) return;
  if (run.outcomeLog.OpenAppend(name) == 0) {
    run.state.runIdentity = ProcessIdentity();
    return;
  }
  // A named pipe that nobody reads would have held the run up for good; a run
  // without its records would break the promise of a summary however it ends.
  // The whole text on the message line; the fatal line is cut to the screen.
  std::string why = IsFifo(name) ? ", a named pipe that no process reads" : "";
  if (const std::string planted = PlantedLink(name); !planted.empty()) {
    why = ", " + planted + ": not followed";
  }
  ReportError(run.report, "Unable to open the JSON outcome file " + name + why, true);
  ReportFatal(run.report, kRecordsUnusable, ExitCode::recordUnusable);
}

void RecordOutcome(Run& run, const OutcomeRecord& outcome) {
  if (IsListed(outcome.outcome)) {
    // A worker's archive is the one the walk took up last when it started;
    // what the walk itself passes over comes after that one.
    const uint64_t order = 2 * run.progress.started + (run.worker.inWorker ? 0 : 1);
    run.problems.push_back({outcome.path, outcome.outcome, outcome.reason, order, outcome.now});
  }
  if (!run.outcomeLog.IsOpen()) return;
  json record;
  PutName(record, "path", outcome.path);
  record["type"] = outcome.type;
  record["target"] = outcome.target;
  // A plan says what would become of the archive: the same words as the run.
  if (run.settings.dryRun) {
    record["outcome"] = "planned";
    record["plan"] = WordsOf(outcome.outcome).json;
  } else {
    record["outcome"] = WordsOf(outcome.outcome).json;
  }
  record["old_size"] = outcome.oldSize;
  record["new_size"] = outcome.newSize;
  if (outcome.reason != SkipReason::none) record["reason"] = WordsOf(outcome.reason).json;
  if (outcome.nested > 0) record["nested"] = outcome.nested;
  if (!outcome.member.empty()) {
    PutName(record, "member", outcome.member);
    record["difference"] = outcome.difference;
  }
  if (!outcome.now.empty()) PutName(record, "now", outcome.now);
  if (!outcome.leftInside.empty()) record["left_inside"] = outcome.leftInside;
  if (!outcome.errors.empty()) record["errors"] = outcome.errors;
  record["time"] = TimeStampText();
  record["run"] = run.state.runIdentity;
  WriteRecord(run, record);
}

void RecordSkipped(Run& run, int depth, OutcomeRecord record) {
  record.outcome = Outcome::skipped;
  // The PRE= program's skip and a protected new name count at every depth,
  // as they always did; velm's own later checks only at the top.
  if (depth == 0 || record.reason == SkipReason::hook ||
      record.reason == SkipReason::targetProtected) {
    ++run.stats.skipped;
  }
  if (depth != 0) return;
  if (record.reason == SkipReason::nameTooLong) ++run.stats.nameTooLong;
  RecordOutcome(run, record);
}

OutcomeRecord PassedOverRecord(const WalkLevel& level, const std::string& path, int64_t size,
                               Outcome outcome, SkipReason reason) {
  OutcomeRecord record;
  record.path = AbsolutePath(path);
  record.type = UpperCase(ExtensionOf(path));
  record.target = level.target.extension;
  record.outcome = outcome;
  record.oldSize = size;
  record.reason = reason;
  return record;
}

void RecordPassedOver(Run& run, const WalkLevel& level, const std::string& path, int64_t size,
                      Outcome outcome, SkipReason reason) {
  if (level.depth != 0) return;
  RecordOutcome(run, PassedOverRecord(level, path, size, outcome, reason));
}

void RecordSummary(Run& run, ExitCode exitCode) {
  if (!run.outcomeLog.IsOpen()) return;
  const RunStats& s = run.stats;
  json record;
  record["summary"] = {{"test_only", run.settings.testOnly},
                       {"converted", s.converted},
                       {"sfx", s.sfx},
                       {"nested", s.nested},
                       {"corrupted", s.corrupted},
                       {"infected", s.infected},
                       {"skipped", s.skipped},
                       {"age_skipped", s.ageSkipped},
                       {"unsearched", s.unsearched},
                       {"name_too_long", s.nameTooLong},
                       {"not_found", s.notFound},
                       {"not_taken_up", s.notTakenUp},
                       {"unlocked", s.unlocked},
                       {"not_scanned", s.notScanned},
                       {"kept", s.kept},
                       {"unusable_unpacker", s.unusableUnpacker},
                       {"old_bytes", s.oldBytes},
                       {"old_kilobytes", s.oldKilobytes},
                       {"new_bytes", s.newBytes},
                       {"new_kilobytes", s.newKilobytes}};
  record["exit_code"] = static_cast<int>(exitCode);
  if (run.settings.dryRun) record["dry_run"] = true;
  // Where, when and how the run was made, for a report of many runs.
  record["host"] = HostName();
  std::string command = "velm";
  for (const std::string& argument : run.state.commandLine) command += " " + ShellWord(argument);
  PutName(record, "command", command);
  if (!run.state.startTime.empty()) record["started"] = run.state.startTime;
  record["time"] = TimeStampText();
  record["run"] = run.state.runIdentity;
  WriteRecord(run, record);
  if (run.outcomeLog.Close() != 0) {
    VELM_RUN_ERROR(kDosWriteError, "closing the JSON outcome file", run.outcomeLog.HostError());
  }
}
