#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/exit_code.h"
#include "velm/driver/list_words.h"

/// An archive of some run that was not converted.
struct ReportFailure {
  std::string path;     ///< the archive as found
  std::string type;     ///< its type
  std::string outcome;  ///< "corrupt", "skipped", ...
  std::string reason;   ///< why it was skipped, or ""
  std::string where;    ///< where it is now, when the run said so, else ""
  std::string file;     ///< the outcome file that told of it
  std::vector<std::string> errors;  ///< the first lines its programs wrote, if the run read them
};

/// One run, as its summary line tells it.
struct ReportRun {
  std::string host;     ///< "" from a velm that did not say
  std::string command;  ///< its command line, shell-quoted
  std::string started;  ///< local time "2026-12-14T22:01:05", "" unknown
  std::string ended;
  int exitCode = 0;
};

/// Converted archives of one source type.
struct TypeSavings {
  uint64_t archives = 0;
  int64_t oldBytes = 0;
  int64_t newBytes = 0;
};

/// The last record read of one archive: its outcome as the files stand.
struct ArchiveRecord {
  std::string path;
  std::string type;
  std::string outcome;
  std::string reason;
  std::string now;
  std::string where;  ///< an older velm's name for `now`
  int64_t oldSize = 0;
  int64_t newSize = 0;
  int64_t nested = 0;
  std::string file;  ///< the outcome file that told of it
  std::vector<std::string> errors;      ///< the first lines its programs wrote, if read
  std::vector<std::string> leftInside;  ///< nested archives kept inside it, by place
};

/// What the VELMJSON files of many runs (shards) say together. An archive's
/// last record is its outcome (a shard run again after it was cut short
/// appends to its file), and the counts are worked out from those records.
struct RunReport {
  uint64_t files = 0;                        ///< outcome files read
  uint64_t runs = 0;                         ///< runs that ended (a summary line)
  uint64_t records = 0;                      ///< archive records taken in
  uint64_t skippedRecords = 0;               ///< lines that were not velm's records
  std::vector<std::string> problems;         ///< bad input and runs cut short, one line each
  std::map<std::string, int64_t> counts;     ///< the counters, from the archives' last records
  std::map<std::string, uint64_t> outcomes;  ///< archives by their last outcome
  std::map<std::string, TypeSavings> types;  ///< converted archives by source type
  std::vector<ReportFailure> failures;       ///< every archive not converted
  std::vector<ReportRun> runList;            ///< each run that ended, in the order read
  std::vector<std::string> leftInside;       ///< nested archives kept as they were, by path
  ExitCode worst = ExitCode::ok;             ///< the exit code of the collection as it stands
  /// While reading: each archive's last record, by its exact name, and the
  /// order it was first met in.
  std::map<std::string, std::pair<uint64_t, ArchiveRecord>> archives;
};

/// The archives of one reason, as the report groups them.
struct FailureGroup {
  ListWords words;                             ///< the reason
  std::vector<const ReportFailure*> failures;  ///< in the order read
  std::string hint;  ///< what would convert them, with the command for failed names; "" none
};

/// The failures by reason: damaged archives first.
std::vector<FailureGroup> GroupFailures(const std::vector<ReportFailure>& failures);
/// Takes in one VELMJSON file, which must be a regular file. A line that is
/// not a record of velm's (cut short, another program's, too long, an exit
/// code that is none of velm's) is named with its line number and passed
/// over; a file whose last run wrote no summary line is a run that did not
/// end; one that was run again after it is named once as such.
void ReadOutcomeFile(const std::string& name, RunReport* report);
/// Works the counts, outcomes, failures and exit code out of the last record
/// of each archive, once every file is read.
void SettleReport(RunReport* report);
/// The longest line taken in; a longer one is passed over.
inline constexpr size_t kLongestRecord = 1 << 20;
/// `text` as VELMJSON writes it, without the quotes: no control character
/// (a line end, an escape, a NUL) reaches a terminal.
std::string EscapedName(const std::string& text);
/// The worse of two exit codes: a run that ended badly (3 and above) before a
/// virus (1), before a failed archive (2), before success.
ExitCode WorseExit(ExitCode a, ExitCode b);
/// The counters in the order a reader expects them; those a newer
/// velm writes follow in name order.
std::vector<std::pair<std::string, int64_t>> OrderedCounts(const RunReport& report);
/// "12.5%" of `whole`, "-" for nothing.
std::string Percent(int64_t part, int64_t whole);
/// The summary as plain text.
std::string ReportText(const RunReport& report);
