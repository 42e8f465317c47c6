/*
 * Builds a summary of velm runs from outcome files that hold one JSON record per line.
 * ReadOutcomeFile splits a file into lines with ForEachLine, checks each one with Refusal, and
 * either stores an archive record with TakeArchive or marks the current FileRun as ended;
 * SettleRuns then checks the file's runs. After every file is read, SettleReport turns the stored
 * records into counters, outcome tallies, savings per type, a failure list and an exit code.
 * ReportText prints the result and uses GroupFailures to group the failures. All the steps share
 * `report->worst`, which only ever moves to a worse code through WorseExit.
 */
#include "velm/driver/run_report.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/file_source.h"
#include "platform/run_error.h"
#include "velm/driver/list_words.h"
#include "velm/work/archive_names.h"

using nlohmann::json;

namespace {

// The order in which ReportText prints counters; SettleReport also creates each one at zero so
// that it is printed even when no record touches it.
const char* const kCounterOrder[] = {
    "converted",     "sfx",      "nested",      "corrupted",         "infected",
    "skipped",       "age_skipped", "unsearched", "name_too_long",   "not_found",
    "unlocked",      "not_scanned", "unusable_unpacker", "old_bytes", "new_bytes",
};

// The cap that sizes and counts stop at instead of overflowing.
constexpr int64_t kMostBytes = std::numeric_limits<int64_t>::max();
constexpr size_t kReadPiece = 64 * 1024;

// Ranks exit codes: ok 0, archiveFailed 1, virusFound 2, and any other code 3, so run errors and
// signal exits outrank archive outcomes.
int ExitSeverity(ExitCode code) {
  switch (code) {
    case ExitCode::ok:
      return 0;
    case ExitCode::archiveFailed:
      return 1;
    case ExitCode::virusFound:
      return 2;
    default:
      return 3;
  }
}

// velm's own codes, and those of a run that a signal stopped.
bool IsVelmExitCode(const json& code) {
  // Accepts 0 to recordUnusable, and 128 plus HUP, INT or TERM (for example 130 for SIGINT).
  if (!code.is_number_integer()) return false;
  const int64_t value = code.get<int64_t>();
  return (value >= 0 && value <= static_cast<int>(ExitCode::recordUnusable)) ||
         value == 128 + SIGHUP || value == 128 + SIGINT || value == 128 + SIGTERM;
}

// Outcomes not listed here, including unknown ones, count as failures.
bool IsFailure(const std::string& outcome) {
  return outcome != "converted" && outcome != "passed" && outcome != "ageSkipped" &&
         outcome != "planned";
}

// A missing or non-string value reads as "".
std::string Text(const json& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : "";
}

// A count or size: never below 0, and one too large for 64 bits is the largest.
int64_t Number(const json& record, const char* key) {
  const auto found = record.find(key);
  if (found == record.end() || !found->is_number_integer()) return 0;
  if (found->is_number_unsigned()) {
    const uint64_t value = found->get<uint64_t>();
    return value > static_cast<uint64_t>(kMostBytes) ? kMostBytes : static_cast<int64_t>(value);
  }
  return std::max<int64_t>(found->get<int64_t>(), 0);
}

// Saturating add for non-negative values: with total INT64_MAX-1 and more 5, the check 5 > 1
// yields INT64_MAX.
void AddUpTo(int64_t* total, int64_t more) {
  *total = more > kMostBytes - *total ? kMostBytes : *total + more;
}

// A non-negative integer parses as unsigned, so a negative size fails here and the whole record is
// refused; an absent key passes.
bool IsCount(const json& record, const char* key) {
  const auto found = record.find(key);
  return found == record.end() || found->is_number_unsigned();
}

// Why a line is not a record of velm's, or "" when it is one.
std::string Refusal(const json& record) {
  // Summary lines need an object "summary" and one of velm's exit codes; any other line needs a
  // string path and outcome, and counts where sizes are given.
  if (!record.is_object()) return "not a JSON object";
  if (record.contains("summary")) {
    if (!record["summary"].is_object() || !record.contains("exit_code") ||
        !record["exit_code"].is_number_integer()) {
      return "a summary without its counts or exit code";
    }
    if (!IsVelmExitCode(record["exit_code"])) {
      return "exit code " + record["exit_code"].dump() + " is none of velm's";
    }
    return "";
  }
  if (!record.contains("path") || !record["path"].is_string() || !record.contains("outcome") ||
      !record["outcome"].is_string()) {
    return "no \"path\" and \"outcome\"";
  }
  for (const char* key : {"old_size", "new_size", "nested"}) {
    if (!IsCount(record, key)) return std::string("\"") + key + "\" is no count";
  }
  return "";
}

// Items that are not strings are dropped silently.
std::vector<std::string> Texts(const json& record, const char* key) {
  std::vector<std::string> texts;
  const auto found = record.find(key);
  if (found == record.end() || !found->is_array()) return texts;
  for (const json& item : *found) {
    if (item.is_string()) texts.push_back(item.get<std::string>());
  }
  return texts;
}

void TakeArchive(const json& record, const std::string& file, RunReport* report) {
  // Counts every record, including repeats for the same archive.
  ++report->records;
  ArchiveRecord archive;
  archive.path = Text(record, "path");
  archive.type = Text(record, "type");
  archive.outcome = Text(record, "outcome");
  archive.reason = Text(record, "reason");
  archive.now = Text(record, "now");
  archive.where = Text(record, "where");
  archive.oldSize = Number(record, "old_size");
  archive.newSize = Number(record, "new_size");
  archive.nested = Number(record, "nested");
  archive.file = file;
  archive.errors = Texts(record, "errors");
  archive.leftInside = Texts(record, "left_inside");
  // A name that is not UTF-8 is told apart by its exact bytes.
  const std::string hex = Text(record, "path_hex");
  // The prefixes keep a path from matching a hex key with the same text.
  const std::string key = hex.empty() ? "path:" + archive.path : "hex:" + hex;
  // The stored index keeps the archive's first position; a later record replaces the data, so the
  // last record wins while the order of first appearance stays.
  auto [found, added] = report->archives.try_emplace(key, report->archives.size(), archive);
  if (!added) found->second.second = std::move(archive);
}

// Pads only and never cuts a longer text.
std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// One run as an outcome file tells of it.
struct FileRun {
  // Records without a "run" field are grouped by ids of the form "#0", "#1", and so on.
  std::string id;          ///< its "run", or the part of an older file it wrote
  uint64_t firstLine = 0;  ///< where its first line is
  bool ended = false;      ///< it wrote its summary
  ExitCode exitCode = ExitCode::ok;
  // Taken from the summary of the last run only.
  int64_t unsearched = 0;  ///< directories it could not search, from its summary
};

// Reads the lines of `source`, each handed to `take` with its number; a line
// longer than kLongestRecord is handed over empty, with `tooLong` set.
template <typename Take>
void ForEachLine(FileSource& source, Take take) {
  // Reads in kReadPiece pieces at increasing offsets until ReadAt returns 0; a line may span
  // pieces.
  std::string line;
  bool tooLong = false;
  uint64_t number = 0;
  std::string piece(kReadPiece, '\0');
  for (uint64_t offset = 0;;) {
    const size_t got = source.ReadAt(offset, piece.data(), piece.size());
    if (got == 0) break;
    offset += got;
    for (size_t at = 0; at < got;) {
      const char* end = static_cast<const char*>(std::memchr(piece.data() + at, '\n', got - at));
      const size_t upTo = end ? static_cast<size_t>(end - piece.data()) : got;
      // Once a line would pass kLongestRecord, its text is dropped, but reading goes on to its
      // newline so that later line numbers stay right.
      if (!tooLong && line.size() + (upTo - at) > kLongestRecord) {
        tooLong = true;
        line.clear();
      }
      if (!tooLong) line.append(piece, at, upTo - at);
      at = upTo;
      if (end == nullptr) break;
      ++at;
      take(++number, line, tooLong);
      line.clear();
      tooLong = false;
    }
  }
  // A last line without a newline is still handed over; a file ending in a newline gives no extra
  // empty line.
  if (!line.empty() || tooLong) take(++number, line, tooLong);
}

// A file's runs once it is read: one cut short and run again after is named,
// and the last run tells whether the file's shard is done.
void SettleRuns(const std::string& shown, const std::vector<FileRun>& runs, RunReport* report) {
  // Only runs that wrote a summary are counted; an earlier run without one is named by the line it
  // started on.
  for (size_t i = 0; i < runs.size(); ++i) {
    const FileRun& run = runs[i];
    if (run.ended) ++report->runs;
    if (i + 1 < runs.size() && !run.ended) {
      report->problems.push_back(shown + ":" + std::to_string(run.firstLine) +
                                 ": a run that did not end, run again after it");
    }
  }
  // An empty file lands here too; leaving early skips the last run's unsearched count and exit
  // code.
  if (runs.empty() || !runs.back().ended) {
    // Its counts are missing and its shard is to be run again.
    report->problems.push_back(shown + ": no summary line: the run did not end");
    report->worst = WorseExit(report->worst, ExitCode::runError);
    return;
  }
  AddUpTo(&report->counts["unsearched"], runs.back().unsearched);
  // A run that ended badly left work undone; what its archives became is in their records.
  const ExitCode last = runs.back().exitCode;
  // Only a severity-3 code is taken over; codes 1 and 2 are worked out again from the records in
  // SettleReport.
  if (ExitSeverity(last) == 3) report->worst = WorseExit(report->worst, last);
}
}  // namespace

// Groups failures whose words, built from outcome and reason, match; the label comes from the
// group's first member. The group keeps pointers into `failures`, so that vector must outlive the
// groups and stay unchanged while they are used.
std::vector<FailureGroup> GroupFailures(const std::vector<ReportFailure>& failures) {
  std::vector<ListWords> words;
  for (const ReportFailure& failure : failures) {
    words.push_back(WordsForRecord(failure.outcome, failure.reason));
  }
  std::vector<FailureGroup> groups;
  for (const std::vector<size_t>& members : GroupByWords(words)) {
    FailureGroup group;
    group.words = words[members.front()];
    std::vector<std::string> failedNames;
    for (const size_t i : members) {
      const ReportFailure& failure = failures[i];
      group.failures.push_back(&failure);
      // Collects only failures left under their failed name, so the suggested command can name
      // them.
      if (!failure.where.empty() && failure.where == FailedName(failure.path)) {
        failedNames.push_back(failure.where);
      }
    }
    group.hint = group.words.hint;
    const std::string command = CommandAgain(failedNames, group.words.again);
    // The command is added only when the group has both a hint and something to run again.
    if (!group.hint.empty() && !command.empty()) group.hint += ": " + command;
    groups.push_back(std::move(group));
  }
  return groups;
}

std::string Percent(int64_t part, int64_t whole) {
  // For example 250 of 1000 gives "25.0%"; the value is negative when the new archives are larger.
  if (whole <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%",
                100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

// Known counters come first, in kCounterOrder; any others follow in alphabetical map order.
std::vector<std::pair<std::string, int64_t>> OrderedCounts(const RunReport& report) {
  std::vector<std::pair<std::string, int64_t>> ordered;
  std::map<std::string, int64_t> rest = report.counts;
  for (const char* key : kCounterOrder) {
    if (const auto found = rest.find(key); found != rest.end()) {
      ordered.emplace_back(*found);
      rest.erase(found);
    }
  }
  ordered.insert(ordered.end(), rest.begin(), rest.end());
  return ordered;
}

ExitCode WorseExit(ExitCode a, ExitCode b) {
  const int sa = ExitSeverity(a), sb = ExitSeverity(b);
  // Higher severity wins; when severity is equal, the larger numeric code wins.
  if (sa != sb) return sa > sb ? a : b;
  return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

void ReadOutcomeFile(const std::string& name, RunReport* report) {
  const std::string shown = EscapedName(name);
  FileSource source;
  std::string error;
  // A file that can't be opened is not counted in `files`, and it raises the exit code to a run
  // error.
  if (!source.Open(name, &error)) {
    report->problems.push_back(EscapedName(error));
    report->worst = WorseExit(report->worst, ExitCode::runError);
    return;
  }
  ++report->files;
  std::vector<FileRun> runs;
  uint64_t unnamedPart = 0;  // an older velm's runs are told apart by their summaries
  // Finds the run by id, or starts it with the line where it first appears.
  const auto runOf = [&](const std::string& id, uint64_t line) -> FileRun& {
    for (FileRun& run : runs) {
      if (run.id == id) return run;
    }
    runs.push_back({id, line});
    return runs.back();
  };
  const auto take = [&](uint64_t number, std::string& line, bool tooLong) {
    const std::string where = shown + ":" + std::to_string(number) + ": passed over: ";
    if (tooLong) {
      ++report->skippedRecords;
      report->problems.push_back(where + "a line longer than " + std::to_string(kLongestRecord) +
                                 " bytes");
      return;
    }
    // Accepts lines ending in CRLF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are skipped without being counted as passed over.
    if (line.empty()) return;
    // Parses without exceptions; bad JSON comes back as a discarded value.
    const json record = json::parse(line, nullptr, false);
    const std::string why =
        record.is_discarded() ? "not JSON (cut short, or another program's)" : Refusal(record);
    if (!why.empty()) {
      ++report->skippedRecords;
      report->problems.push_back(where + why);
      return;
    }
    const std::string id = Text(record, "run");
    // An archive record also creates its run, so the run's first line is known even if it never
    // ends.
    FileRun& run = runOf(id.empty() ? "#" + std::to_string(unnamedPart) : id, number);
    if (!record.contains("summary")) {
      TakeArchive(record, name, report);
      return;
    }
    run.ended = true;
    // Refusal has already checked that exit_code is an integer among velm's codes.
    run.exitCode = static_cast<ExitCode>(record["exit_code"].get<int>());
    report->runList.push_back({Text(record, "host"), Text(record, "command"),
                               Text(record, "started"), Text(record, "time"),
                               record["exit_code"].get<int>()});
    run.unsearched = Number(record["summary"], "unsearched");
    // The next record without an id starts the next unnamed part.
    if (id.empty()) ++unnamedPart;
  };
  // A read error keeps the records taken so far, and the runs are still settled.
  try {
    ForEachLine(source, take);
  } catch (const RunError& failure) {
    report->problems.push_back(EscapedName(failure.what()));
    report->worst = WorseExit(report->worst, ExitCode::runError);
  }
  SettleRuns(shown, runs, report);
}

void SettleReport(RunReport* report) {
  // Puts the records back in order of first appearance using their stored index.
  std::vector<const ArchiveRecord*> inOrder(report->archives.size());
  for (const auto& [key, entry] : report->archives) inOrder[entry.first] = &entry.second;
  std::map<std::string, int64_t>& counts = report->counts;
  for (const char* key : kCounterOrder) counts[key];
  counts.erase("sfx");  // an SFX's records name its type, not how it was handled
  for (const ArchiveRecord* archive : inOrder) {
    const std::string& outcome = archive->outcome;
    ++report->outcomes[outcome];
    for (const std::string& place : archive->leftInside) {
      report->leftInside.push_back(archive->path + "/" + place);
    }
    AddUpTo(&counts["nested"], archive->nested);
    // "passed" counts as converted, but only real conversions add to the byte savings.
    if (outcome == "converted" || outcome == "passed") {
      ++counts["converted"];
      if (outcome == "converted") {
        TypeSavings& savings = report->types[archive->type];
        ++savings.archives;
        AddUpTo(&savings.oldBytes, archive->oldSize);
        AddUpTo(&savings.newBytes, archive->newSize);
        AddUpTo(&counts["old_bytes"], archive->oldSize);
        AddUpTo(&counts["new_bytes"], archive->newSize);
      }
    } else if (outcome == "skipped") {
      ++counts["skipped"];
      // Some skip reasons also raise their own counter on top of "skipped".
      if (archive->reason == "nameTooLong") ++counts["name_too_long"];
      if (archive->reason == "lockFailed") ++counts["unlocked"];
      if (archive->reason == "unpackerMissing") ++counts["unusable_unpacker"];
    } else if (outcome == "ageSkipped") {
      ++counts["age_skipped"];
    } else if (outcome == "virusFound") {
      ++counts["infected"];
    } else if (outcome == "scanFailed") {
      ++counts["not_scanned"];
    } else if (outcome == "unpackerCrcFailed") {
      ++counts["unusable_unpacker"];
    } else if (outcome == "notFound") {
      ++counts["not_found"];
    } else if (outcome != "planned") {
      ++counts["corrupted"];
    }
    if (!IsFailure(outcome)) continue;
    ReportFailure failure;
    failure.path = archive->path;
    failure.type = archive->type;
    failure.outcome = outcome;
    failure.reason = archive->reason;
    // Newer runs say where a failed original went; an archive passed over stays where it was.
    failure.where = archive->now.empty() ? archive->where : archive->now;
    // A skipped archive without a location stays at its path, so its path becomes where.
    if (failure.where.empty() && outcome == "skipped") failure.where = failure.path;
    failure.file = archive->file;
    failure.errors = archive->errors;
    report->failures.push_back(std::move(failure));
  }
  // The collection as it stands, as a run's own summary would end.
  ExitCode code = ExitCode::ok;
  // Infection alone gives virusFound; otherwise any nonzero failure counter, including unsearched
  // from SettleRuns, gives archiveFailed.
  if (counts["infected"] > 0) {
    code = ExitCode::virusFound;
  } else {
    for (const char* key : {"corrupted", "unsearched", "name_too_long", "not_found", "unlocked",
                            "not_scanned", "unusable_unpacker"}) {
      if (counts[key] > 0) code = ExitCode::archiveFailed;
    }
  }
  // Combined with worst so that a run error found while reading is kept.
  report->worst = WorseExit(report->worst, code);
}

std::string EscapedName(const std::string& text) {
  // JSON escaping handles C0 controls and quotes and replaces bytes that aren't valid UTF-8; the
  // loop then drops the surrounding quotes.
  const std::string quoted = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(quoted[i]);
    const unsigned char next = static_cast<unsigned char>(quoted[i + 1]);
    // DEL, and the C1 controls (U+0080 to U+009F) that some terminals obey.
    if (c == 0x7f || (c == 0xc2 && next >= 0x80 && next <= 0x9f)) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", c == 0x7f ? c : next);
      out += code;
      if (c == 0xc2) ++i;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::string ReportText(const RunReport& report) {
  std::string out = "Runs: " + std::to_string(report.runs) + " in " + std::to_string(report.files) +
                    " file(s), " + std::to_string(report.records) + " archive records\n";
  for (const auto& [key, value] : OrderedCounts(report)) {
    const std::string label = EscapedName(key) + ":";
    // Labels are padded to 15 columns, and a longer label gets a single space.
    out += (label.size() < 15 ? Padded(label, 15) : label + " ") + std::to_string(value) + "\n";
  }
  // Read with contains, since only SettleReport creates these keys.
  const int64_t oldBytes = report.counts.contains("old_bytes") ? report.counts.at("old_bytes") : 0;
  const int64_t newBytes = report.counts.contains("new_bytes") ? report.counts.at("new_bytes") : 0;
  out += "Saved:         " + std::to_string(oldBytes - newBytes) + " bytes (" +
         Percent(oldBytes - newBytes, oldBytes) + ")\n";
  if (!report.outcomes.empty()) {
    out += "Outcomes:";
    for (const auto& [outcome, count] : report.outcomes) {
      out += " " + EscapedName(outcome) + " " + std::to_string(count);
    }
    out += "\n";
  }
  for (const auto& [type, savings] : report.types) {
    out += "  " + Padded(EscapedName(type), 5) + std::to_string(savings.archives) + " converted, " +
           std::to_string(savings.oldBytes) + " -> " + std::to_string(savings.newBytes) +
           " bytes (" + Percent(savings.oldBytes - savings.newBytes, savings.oldBytes) +
           " saved)\n";
  }
  if (!report.failures.empty()) {
    out += "Not converted: " + std::to_string(report.failures.size()) + "\n";
    for (const FailureGroup& group : GroupFailures(report.failures)) {
      out += "  " + group.words.list + ": " + std::to_string(group.failures.size()) + "\n";
      for (const ReportFailure* failure : group.failures) {
        // "now:" is shown only when the archive is no longer at its own path.
        const bool moved = !failure->where.empty() && failure->where != failure->path;
        out += "    " + EscapedName(failure->path) +
               (moved ? "  now: " + EscapedName(failure->where) : "") + "\n";
      }
      if (!group.hint.empty()) out += "    " + EscapedName(group.hint) + "\n";
    }
  }
  if (report.skippedRecords > 0) {
    out += "Records passed over: " + std::to_string(report.skippedRecords) + "\n";
  }
  out += "Exit code: " + std::to_string(static_cast<int>(report.worst)) + "\n";
  return out;
}
