/*
 * Carries a worker process's results and screen activity back to the main process.
 * MakeWorkerReport copies a worker run's counters, problems, made archive, unconfigured types,
 * program look-ups and flags. EncodeWorkerReport turns these into one JSON object,
 * DecodeWorkerReport reads it back and refuses any incomplete text, and MergeWorkerReport adds it
 * to the main run. WorkerEvents is the worker's RunView: each call becomes one JSON line in the
 * events capture, preceded by whatever the programs wrote to the child-text capture since the last
 * event. ReplayWorkerEvents parses those lines in order, calls the main view for each, and closes
 * whatever a worker cut short left open.
 */
#include "velm/driver/worker_report.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/text/text.h"
#include "platform/lines.h"

namespace {

using nlohmann::json;

// A name keeps its exact bytes: UTF-8 as a string, anything else (a name
// from an old archive) as its bytes in hexadecimal.
json NameValue(const std::string& text) {
  // nlohmann's dump throws on strings that are not UTF-8 by default, so other names go as two hex
  // digits per byte; "/old/caf\xE9.zip" is 14 bytes and becomes 28 digits.
  if (IsValidUtf8(text)) return text;
  std::string hex;
  for (unsigned char c : text) hex += HexText(c, 2);
  return json{{"hex", hex}};
}

std::string NameOf(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  const std::string hex = value.at("hex").get<std::string>();
  // An odd count cannot be split into byte pairs. This throw, like std::stoi's on a pair it cannot
  // read, ends the decode or replay that asked, through their catch of std::exception.
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hexadecimal name");
  std::string text;
  for (size_t i = 0; i < hex.size(); i += 2) {
    // Each two-digit pair, at most 255, becomes one byte.
    text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return text;
}

// The outcome or reason whose VELMJSON name `value` is.
template <typename Kind>
Kind Named(int count, const json& value) {
  // get throws when the value is not a string, refusing the report.
  const std::string name = value.get<std::string>();
  // Enumerators 0 to count - 1 are tried in order, so the enum must be numbered densely from 0,
  // and the first with a matching json name wins.
  for (int i = 0; i < count; ++i) {
    if (WordsOf(static_cast<Kind>(i)).json == name) return static_cast<Kind>(i);
  }
  throw std::invalid_argument("unknown name " + name);
}

// The counters in one order for both directions.
template <typename Stats>
auto CounterFields(Stats& s) {
  // std::tie yields a tuple of references, so one function serves both the const report and the
  // mutable run; this order decides which name each counter is given.
  return std::tie(s.takenUp, s.converted, s.sfx, s.nested, s.corrupted, s.infected, s.skipped, s.ageSkipped,
                  s.unsearched, s.nameTooLong, s.unlocked, s.notScanned, s.unusableUnpacker,
                  s.kept, s.oldBytes, s.oldKilobytes, s.newBytes, s.newKilobytes);
}

// The counters' names, in the order of CounterFields.
constexpr const char* kCounterNames[] = {
    "takenUp",    "converted",  "sfx",          "nested",      "corrupted",   "infected",   "skipped",
    "ageSkipped", "unsearched",   "nameTooLong", "unlocked",    "notScanned", "unusableUnpacker",
    "kept",       "oldBytes",   "oldKilobytes", "newBytes",    "newKilobytes"};
// Checks only that the counts agree: two names swapped would still pass, so both lists must be
// kept in the same order by hand.
static_assert(std::size(kCounterNames) ==
              std::tuple_size_v<decltype(CounterFields(std::declval<RunStats&>()))>);

template <typename Stats, typename Each>
void ForEachCounter(Stats& stats, Each each) {
  auto fields = CounterFields(stats);
  // The fold calls each once per counter, in index order, with its name and the field.
  [&]<size_t... I>(std::index_sequence<I...>) {
    (each(kCounterNames[I], std::get<I>(fields)), ...);
  }
  (std::make_index_sequence<std::size(kCounterNames)>());
}

}  // namespace

WorkerReport MakeWorkerReport(const Run& run, ExitCode exitCode, const std::string& madeArchive) {
  WorkerReport report;
  report.exitCode = exitCode;
  report.stats = run.stats;
  report.problems = run.problems;
  report.madeArchive = madeArchive;
  report.typesNotConfigured = run.state.typesNotConfigured;
  report.programs = run.programs;
  report.escapePressed = run.state.escapePressed;
  report.scannerFailed = run.state.scannerFailed;
  return report;
}

std::string EncodeWorkerReport(const WorkerReport& report) {
  json stats = json::object();
  // Each counter goes out as its own numeric type, so a signed counter may be negative in the
  // JSON.
  ForEachCounter(report.stats, [&](const char* name, const auto& value) { stats[name] = value; });
  json problems = json::array();
  for (const Problem& problem : report.problems) {
    problems.push_back({{"path", NameValue(problem.path)},
                        {"outcome", WordsOf(problem.outcome).json},
                        {"reason", WordsOf(problem.reason).json},
                        {"order", problem.order},
                        {"now", NameValue(problem.now)}});
  }
  json types = json::array();
  for (const std::string& type : report.typesNotConfigured) types.push_back(NameValue(type));
  json programs = json::array();
  for (const auto& [line, found] : report.programs) {
    // The status goes as its integer and is cast back on decode, unlike outcome and reason, which
    // travel by name.
    programs.push_back({{"line", NameValue(line)},
                        {"status", static_cast<int>(found.status)},
                        {"path", NameValue(found.path)}});
  }
  const json whole = {{"exitCode", static_cast<int>(report.exitCode)},
                      {"stats", stats},
                      {"problems", problems},
                      {"madeArchive", NameValue(report.madeArchive)},
                      {"typesNotConfigured", types},
                      {"programs", programs},
                      {"escapePressed", report.escapePressed},
                      {"scannerFailed", report.scannerFailed}};
  return whole.dump();
}

bool DecodeWorkerReport(std::string_view text, WorkerReport* report) {
  // With exceptions off, parse gives a discarded value for bad or cut text, which is not an
  // object.
  const json whole = json::parse(text, nullptr, false);
  if (!whole.is_object()) return false;
  WorkerReport r;
  // at throws on a missing key and get throws on a wrong type. Any throw refuses the report, and
  // *report is written only after every field has been read.
  try {
    r.exitCode = static_cast<ExitCode>(whole.at("exitCode").get<int>());
    const json& stats = whole.at("stats");
    ForEachCounter(r.stats, [&](const char* name, auto& value) {
      // Each counter is read as its own field type, so an oldBytes above 32 bits and a negative
      // newKilobytes come back unchanged.
      value = stats.at(name).get<std::remove_reference_t<decltype(value)>>();
    });
    for (const json& problem : whole.at("problems")) {
      r.problems.push_back({NameOf(problem.at("path")),
                            Named<Outcome>(kOutcomeCount, problem.at("outcome")),
                            Named<SkipReason>(kSkipReasonCount, problem.at("reason")),
                            problem.at("order").get<uint64_t>(), NameOf(problem.at("now"))});
    }
    r.madeArchive = NameOf(whole.at("madeArchive"));
    for (const json& type : whole.at("typesNotConfigured")) {
      r.typesNotConfigured.push_back(NameOf(type));
    }
    for (const json& lookup : whole.at("programs")) {
      // If a line appears twice, the last entry read is kept.
      r.programs[NameOf(lookup.at("line"))] = {
          static_cast<ProgramStatus>(lookup.at("status").get<int>()), NameOf(lookup.at("path"))};
    }
    r.escapePressed = whole.at("escapePressed").get<bool>();
    r.scannerFailed = whole.at("scannerFailed").get<bool>();
  } catch (const std::exception&) {
    return false;
  }
  *report = std::move(r);
  return true;
}

void MergeWorkerReport(Run& run, const WorkerReport& report) {
  auto mine = CounterFields(run.stats);
  const auto theirs = CounterFields(report.stats);
  // Adds each worker counter to the main run's counter at the same position; both tuples come from
  // CounterFields, so the positions match.
  [&]<size_t... I>(std::index_sequence<I...>) { ((std::get<I>(mine) += std::get<I>(theirs)), ...); }
  (std::make_index_sequence<std::tuple_size_v<decltype(mine)>>());
  // The worker's problems follow those already in the run, in the worker's order.
  run.problems.insert(run.problems.end(), report.problems.begin(), report.problems.end());
  if (!report.madeArchive.empty()) run.madeArchives.insert(report.madeArchive);
  for (const std::string& type : report.typesNotConfigured) {
    std::vector<std::string>& known = run.state.typesNotConfigured;
    // The linear search keeps the list free of duplicates and in first-seen order: {"LZH", "ARC"}
    // merged with {"LZH"} stays as it is.
    if (std::find(known.begin(), known.end(), type) == known.end()) known.push_back(type);
  }
  // A look-up a worker did is not done again, nor its message given again.
  for (const auto& [line, found] : report.programs) {
    // The worker's result is taken only where the main run's status is notLookedUp. A line the
    // main run lacks is first created by operator[], and the test shows such an entry taking the
    // worker's result.
    FoundProgram& known = run.programs[line];
    if (known.status == ProgramStatus::notLookedUp) known = found;
  }
  // Flags only turn on; a worker never clears one the main run has set.
  if (report.escapePressed) run.state.escapePressed = true;
  if (report.scannerFailed) run.state.scannerFailed = true;
}

namespace {

// One event: its kind and its text.
json Event(std::string_view kind, std::string_view text) {
  // Every event carries its kind and text; the caller adds any other fields.
  return {{"event", kind}, {"text", NameValue(std::string(text))}};
}

// One of the worker's events, told to the main process's view; its kind.
// Throws on an event that is not whole.
std::string Replay(const json& event, RunView& view) {
  // A line that did not parse, or that lacks a field, throws here from at or get; the caller takes
  // that as the end of the replay.
  const std::string kind = event.at("event").get<std::string>();
  const std::string text = NameOf(event.at("text"));
  if (kind == "heading") {
    view.Heading(text, event.at("depth").get<int>(), event.at("blankBefore").get<bool>());
  } else if (kind == "archive") {
    view.ArchiveStarted({event.at("depth").get<int>(), text, NameOf(event.at("sfxType")),
                         NameOf(event.at("newName")), event.at("testing").get<bool>()});
  } else if (kind == "outcome") {
    const int end = event.at("end").get<int>();
    // Values from 0 to LineEnd::virus are accepted; anything else throws before the cast.
    if (end < 0 || end > static_cast<int>(LineEnd::virus)) throw std::invalid_argument("end");
    view.ArchiveEnded(text, static_cast<LineEnd>(end));
  } else if (kind == "cut") {
    view.LineCut(text);
  } else if (kind == "nested") {
    view.NestedStarted();
  } else if (kind == "nestedEnd") {
    view.NestedEnded();
  } else if (kind == "line") {
    view.Line(text);
  } else if (kind == "child" || kind == "output") {
    // "child" comes from ChildWrote and "output" from TakeChildText. The view sees both alike, but
    // the caller counts only "output" against childText.
    view.ChildWrote(text);
  } else if (kind == "message") {
    // The narrowing to uint8_t keeps the low byte.
    view.ShowMessage(text, static_cast<uint8_t>(event.at("attr").get<int>()),
                     event.at("transcribed").get<bool>());
  } else if (kind == "log") {
    view.LogLine(text);
  } else if (kind == "fatal") {
    view.ShowFatal(text, NameOf(event.at("hint")));
  } else {
    throw std::invalid_argument("unknown event " + kind);
  }
  return kind;
}

}  // namespace

void WorkerEvents::Heading(std::string_view directory, int depth, bool blankBefore) {
  json event = Event("heading", directory);
  event["depth"] = depth;
  event["blankBefore"] = blankBefore;
  Send(event.dump());
}

void WorkerEvents::ArchiveStarted(const ArchiveLine& line) {
  json event = Event("archive", line.name);
  event["depth"] = line.depth;
  event["sfxType"] = NameValue(line.sfxType);
  event["newName"] = NameValue(line.newName);
  event["testing"] = line.testing;
  Send(event.dump());
}

void WorkerEvents::ArchiveEnded(std::string_view words, LineEnd end) {
  json event = Event("outcome", words);
  event["end"] = static_cast<int>(end);
  Send(event.dump());
}

void WorkerEvents::LineCut(std::string_view words) { Send(Event("cut", words).dump()); }

void WorkerEvents::NestedStarted() { Send(Event("nested", "").dump()); }

void WorkerEvents::NestedEnded() { Send(Event("nestedEnd", "").dump()); }

void WorkerEvents::Line(std::string_view text) { Send(Event("line", text).dump()); }

void WorkerEvents::ChildWrote(std::string_view text) {
  // An empty text sends no event.
  if (!text.empty()) Send(Event("child", text).dump());
}

// The programs write into `childText` one after the other: what came since
// the last look is this one's.
std::string WorkerEvents::ProgramEnded() {
  // childTextRead_ moves apart from childTextSent_, so handing text back here does not keep
  // TakeChildText from sending it as well.
  std::string text = childText_.Contents(childTextRead_);
  childTextRead_ += text.size();
  return text;
}

void WorkerEvents::RunError(std::string_view text) {
  // The blank line and the text reach the main view as two line events, not as its RunError.
  Line("");
  Line(text);
}

void WorkerEvents::ShowMessage(std::string_view text, uint8_t attr, bool transcribed) {
  json event = Event("message", text);
  event["attr"] = attr;
  event["transcribed"] = transcribed;
  Send(event.dump());
}

void WorkerEvents::LogLine(std::string_view text) { Send(Event("log", text).dump()); }

void WorkerEvents::ShowFatal(std::string_view text, std::string_view hint) {
  json event = Event("fatal", text);
  event["hint"] = NameValue(std::string(hint));
  Send(event.dump());
}

// The worker's log has no stream of its own: it goes to the main process.
bool WorkerEvents::DrawsOn(FILE* stream) const {
  (void)stream;
  // The view never draws on any stream, whichever one is asked about.
  return false;
}

void WorkerEvents::TakeChildText() {
  // Flushes every C stdio output stream, so text this process still holds in buffers reaches the
  // capture before it is read.
  std::fflush(nullptr);
  const std::string text = childText_.Contents(childTextSent_);
  childTextSent_ += text.size();
  // The write's result is ignored, as in Send.
  if (!text.empty()) (void)events_.Write(Event("output", text).dump() + "\n");
}

// An event that cannot be written is lost to the screen only: the log and
// the report go their own ways.
void WorkerEvents::Send(const std::string& event) {
  // Sending the pending program text first keeps it ahead of this event, in the order it happened.
  TakeChildText();
  (void)events_.Write(event + "\n");
}

bool ReplayWorkerEvents(std::string_view events, std::string_view childText, RunView& view) {
  // A worker cut short leaves its windows open and its line unfinished: they
  // are closed here, or the next worker's lines would land inside them. What
  // it wrote after its last event (its last words when it was killed) comes
  // before that.
  int nested = 0;
  bool lineOpen = false;
  bool whole = true;
  size_t childTextTold = 0;
  // Each event is exactly one line, because NameValue's strings are escaped by JSON: a newline in
  // a name becomes \n and cannot split an event.
  for (const std::string& line : SplitLines(events, CarriageReturn::kept)) {
    // A bad line becomes a discarded value; Replay's first at then throws, which ends the loop.
    const json event = json::parse(line, nullptr, false);
    try {
      const std::string kind = Replay(event, view);
      // Output events carry consecutive slices of childText from its start, so their sizes summed
      // give how much of it has already been told.
      if (kind == "output") childTextTold += NameOf(event.at("text")).size();
      if (kind == "nested") ++nested;
      if (kind == "nestedEnd" && nested > 0) --nested;
      // Only a top-level archive line needs cutting; one inside a nested window is closed along
      // with that window.
      if (nested == 0 && kind == "archive") lineOpen = true;
      if (nested == 0 && (kind == "outcome" || kind == "cut")) lineOpen = false;
    } catch (const std::exception&) {
      whole = false;
      break;
    }
  }
  // Leftover text is told only when every line replayed. In the cut-short test, 10 bytes
  // ("unpacking\n") were told, so substr(10) gives the 21 unsent bytes.
  if (whole && childTextTold < childText.size()) view.ChildWrote(childText.substr(childTextTold));
  // Each window still open gets its NestedEnded, and then the open line is cut with empty words.
  for (; nested > 0; --nested) view.NestedEnded();
  if (lineOpen) view.LineCut("");
  return whole;
}
