#include "velm/driver/run_report.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "velm/driver/list_words.h"
#include "velm/work/archive_names.h"

using nlohmann::json;

namespace {

const char* const kCounterOrder[] = {
    "converted",   "sfx",        "nested",        "corrupted", "infected",  "skipped",
    "age_skipped", "unsearched", "name_too_long", "unlocked",  "old_bytes", "new_bytes",
};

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

bool IsFailure(const std::string& outcome) {
  return outcome != "converted" && outcome != "passed" && outcome != "ageSkipped" &&
         outcome != "planned";
}

std::string Text(const json& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : "";
}

int64_t Number(const json& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_number_integer() ? found->get<int64_t>() : 0;
}

// Why a line is not a record of velm's, or "" when it is one.
std::string Refusal(const json& record) {
  if (!record.is_object()) return "not a JSON object";
  if (record.contains("summary")) {
    if (!record["summary"].is_object() || !record.contains("exit_code") ||
        !record["exit_code"].is_number_integer()) {
      return "a summary without its counts or exit code";
    }
    return "";
  }
  if (!record.contains("path") || !record["path"].is_string() || !record.contains("outcome") ||
      !record["outcome"].is_string()) {
    return "no \"path\" and \"outcome\"";
  }
  return "";
}

void TakeSummary(const json& record, RunReport* report) {
  ++report->runs;
  for (const auto& [key, value] : record["summary"].items()) {
    if (value.is_number_integer()) report->counts[key] += value.get<int64_t>();
  }
  report->worst = WorseExit(report->worst, static_cast<ExitCode>(record["exit_code"].get<int>()));
  report->runList.push_back({Text(record, "host"), Text(record, "command"), Text(record, "started"),
                             Text(record, "time"), record["exit_code"].get<int>()});
}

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
  ++report->records;
  const std::string outcome = Text(record, "outcome");
  ++report->outcomes[outcome];
  const std::string type = Text(record, "type");
  for (const std::string& place : Texts(record, "left_inside")) {
    report->leftInside.push_back(Text(record, "path") + "/" + place);
  }
  if (outcome == "converted") {
    TypeSavings& savings = report->types[type];
    ++savings.archives;
    savings.oldBytes += Number(record, "old_size");
    savings.newBytes += Number(record, "new_size");
  }
  if (!IsFailure(outcome)) return;
  ReportFailure failure;
  failure.path = Text(record, "path");
  failure.type = type;
  failure.outcome = outcome;
  failure.reason = Text(record, "reason");
  // Newer runs say where a failed original went; an archive passed over stays where it was.
  failure.where = Text(record, "now");
  if (failure.where.empty()) failure.where = Text(record, "where");
  if (failure.where.empty() && outcome == "skipped") failure.where = failure.path;
  failure.file = file;
  failure.errors = Texts(record, "errors");
  report->failures.push_back(std::move(failure));
}

std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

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
      if (!failure.where.empty() && failure.where == FailedName(failure.path)) {
        failedNames.push_back(failure.where);
      }
    }
    group.hint = group.words.hint;
    const std::string command = CommandAgain(failedNames, group.words.again);
    if (!group.hint.empty() && !command.empty()) group.hint += ": " + command;
    groups.push_back(std::move(group));
  }
  return groups;
}

std::string Percent(int64_t part, int64_t whole) {
  if (whole <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%",
                100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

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
  if (sa != sb) return sa > sb ? a : b;
  return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

void ReadOutcomeFile(const std::string& name, RunReport* report) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    report->problems.push_back(name + ": cannot be read");
    report->worst = WorseExit(report->worst, ExitCode::runError);
    return;
  }
  ++report->files;
  const uint64_t runsBefore = report->runs;
  std::string line;
  uint64_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const json record = json::parse(line, nullptr, false);
    const std::string why =
        record.is_discarded() ? "not JSON (cut short, or another program's)" : Refusal(record);
    if (!why.empty()) {
      ++report->skippedRecords;
      report->problems.push_back(name + ":" + std::to_string(number) + ": passed over: " + why);
      continue;
    }
    if (record.contains("summary")) {
      TakeSummary(record, report);
    } else {
      TakeArchive(record, name, report);
    }
  }
  // A run killed before its end wrote no summary: its counts are missing and
  // its shard is to be run again.
  if (report->runs == runsBefore) {
    report->problems.push_back(name + ": no summary line: the run did not end");
    report->worst = WorseExit(report->worst, ExitCode::runError);
  }
}

std::string ReportText(const RunReport& report) {
  std::string out = "Runs: " + std::to_string(report.runs) + " in " + std::to_string(report.files) +
                    " file(s), " + std::to_string(report.records) + " archive records\n";
  for (const auto& [key, value] : OrderedCounts(report)) {
    out += Padded(key + ":", 15) + std::to_string(value) + "\n";
  }
  const int64_t oldBytes = report.counts.contains("old_bytes") ? report.counts.at("old_bytes") : 0;
  const int64_t newBytes = report.counts.contains("new_bytes") ? report.counts.at("new_bytes") : 0;
  out += "Saved:         " + std::to_string(oldBytes - newBytes) + " bytes (" +
         Percent(oldBytes - newBytes, oldBytes) + ")\n";
  if (!report.outcomes.empty()) {
    out += "Outcomes:";
    for (const auto& [outcome, count] : report.outcomes) {
      out += " " + outcome + " " + std::to_string(count);
    }
    out += "\n";
  }
  for (const auto& [type, savings] : report.types) {
    out += "  " + Padded(type, 5) + std::to_string(savings.archives) + " converted, " +
           std::to_string(savings.oldBytes) + " -> " + std::to_string(savings.newBytes) +
           " bytes (" + Percent(savings.oldBytes - savings.newBytes, savings.oldBytes) +
           " saved)\n";
  }
  if (!report.failures.empty()) {
    out += "Not converted: " + std::to_string(report.failures.size()) + "\n";
    for (const FailureGroup& group : GroupFailures(report.failures)) {
      out += "  " + group.words.list + ": " + std::to_string(group.failures.size()) + "\n";
      for (const ReportFailure* failure : group.failures) {
        const bool moved = !failure->where.empty() && failure->where != failure->path;
        out += "    " + failure->path + (moved ? "  now: " + failure->where : "") + "\n";
      }
      if (!group.hint.empty()) out += "    " + group.hint + "\n";
    }
  }
  if (report.skippedRecords > 0) {
    out += "Records passed over: " + std::to_string(report.skippedRecords) + "\n";
  }
  out += "Exit code: " + std::to_string(static_cast<int>(report.worst)) + "\n";
  return out;
}
