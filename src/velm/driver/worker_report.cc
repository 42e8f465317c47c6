#include "velm/driver/worker_report.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <type_traits>
#include <utility>

namespace {

constexpr std::string_view kEndMark = "end";

// Every program whose look-up a worker may have done, in a fixed order.
template <typename RunType>
auto LookedUpPrograms(RunType& run) {
  using Type = std::conditional_t<std::is_const_v<RunType>, const ArchiveType*, ArchiveType*>;
  using Hook = std::conditional_t<std::is_const_v<RunType>, const HookProgram*, HookProgram*>;
  std::vector<std::pair<Type, Hook>> all;
  for (auto& packer : run.settings.packers) all.push_back({&packer, nullptr});
  for (auto& unpacker : run.settings.unpackers) all.push_back({&unpacker, nullptr});
  for (Hook hook : {&run.settings.fixer, &run.settings.preHook, &run.settings.midHook,
                    &run.settings.postHook}) {
    all.push_back({nullptr, hook});
  }
  return all;
}

class Writer {
 public:
  void Number(int64_t value) { text_ += std::to_string(value) + '\n'; }
  void Text(std::string_view value) {
    Number(static_cast<int64_t>(value.size()));
    text_ += value;
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool Number(int64_t* value) {
    const size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) return false;
    const auto [ptr, ec] = std::from_chars(text_.data() + at_, text_.data() + end, *value);
    if (ec != std::errc() || ptr != text_.data() + end) return false;
    at_ = end + 1;
    return true;
  }
  bool Text(std::string* value) {
    int64_t size = 0;
    if (!Number(&size) || size < 0 || static_cast<uint64_t>(size) > text_.size() - at_) {
      return false;
    }
    value->assign(text_.substr(at_, static_cast<size_t>(size)));
    at_ += static_cast<size_t>(size);
    return true;
  }
  template <typename T>
  bool Count(T* value) {
    int64_t n = 0;
    if (!Number(&n)) return false;
    *value = static_cast<T>(n);
    return true;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// The counters in one order for both directions.
template <typename Stats>
auto CounterFields(Stats& s) {
  return std::tie(s.converted, s.sfx, s.nested, s.corrupted, s.infected, s.skipped, s.ageSkipped,
                  s.unsearched, s.nameTooLong, s.notScanned, s.oldBytes, s.oldKilobytes, s.newBytes,
                  s.newKilobytes);
}

}  // namespace

WorkerReport MakeWorkerReport(const Run& run, ExitCode exitCode, const std::string& madeArchive) {
  WorkerReport report;
  report.exitCode = exitCode;
  report.stats = run.stats;
  report.problems = run.problems;
  report.madeArchive = madeArchive;
  report.typesNotConfigured = run.state.typesNotConfigured;
  for (const auto& [type, hook] : LookedUpPrograms(run)) {
    report.programs.push_back(type ? ProgramLookup{type->status, type->program}
                                   : ProgramLookup{hook->status, hook->program});
  }
  report.escapePressed = run.state.escapePressed;
  report.scannerFailed = run.state.scannerFailed;
  return report;
}

std::string EncodeWorkerReport(const WorkerReport& report) {
  Writer out;
  out.Number(static_cast<int>(report.exitCode));
  std::apply([&](const auto&... field) { (out.Number(static_cast<int64_t>(field)), ...); },
             CounterFields(report.stats));
  out.Number(static_cast<int64_t>(report.problems.size()));
  for (const Problem& problem : report.problems) {
    out.Text(problem.path);
    out.Number(static_cast<int64_t>(problem.outcome));
    out.Number(static_cast<int64_t>(problem.reason));
    out.Number(static_cast<int64_t>(problem.order));
    out.Text(problem.now);
  }
  out.Text(report.madeArchive);
  out.Number(static_cast<int64_t>(report.typesNotConfigured.size()));
  for (const std::string& type : report.typesNotConfigured) out.Text(type);
  out.Number(static_cast<int64_t>(report.programs.size()));
  for (const ProgramLookup& lookup : report.programs) {
    out.Number(static_cast<int64_t>(lookup.status));
    out.Text(lookup.program);
  }
  out.Number(report.escapePressed ? 1 : 0);
  out.Number(report.scannerFailed ? 1 : 0);
  out.Text(kEndMark);
  return out.Take();
}

bool DecodeWorkerReport(std::string_view text, WorkerReport* report) {
  Reader in(text);
  WorkerReport r;
  int exitCode = 0;
  bool ok = in.Count(&exitCode);
  r.exitCode = static_cast<ExitCode>(exitCode);
  std::apply([&](auto&... field) { ((ok = ok && in.Count(&field)), ...); },
             CounterFields(r.stats));
  size_t count = 0;
  ok = ok && in.Count(&count);
  for (size_t i = 0; ok && i < count; ++i) {
    Problem problem;
    int64_t outcome = 0, reason = 0;
    ok = in.Text(&problem.path) && in.Number(&outcome) && in.Number(&reason) &&
         in.Count(&problem.order) && in.Text(&problem.now) && outcome >= 0 && outcome < kOutcomeCount && reason >= 0 &&
         reason < kSkipReasonCount;
    problem.outcome = static_cast<Outcome>(outcome);
    problem.reason = static_cast<SkipReason>(reason);
    r.problems.push_back(std::move(problem));
  }
  ok = ok && in.Text(&r.madeArchive) && in.Count(&count);
  for (size_t i = 0; ok && i < count; ++i) {
    std::string type;
    ok = in.Text(&type);
    r.typesNotConfigured.push_back(std::move(type));
  }
  ok = ok && in.Count(&count);
  for (size_t i = 0; ok && i < count; ++i) {
    ProgramLookup lookup;
    ok = in.Count(&lookup.status) && in.Text(&lookup.program);
    r.programs.push_back(std::move(lookup));
  }
  int64_t escape = 0, scannerFailed = 0;
  std::string end;
  ok = ok && in.Number(&escape) && in.Number(&scannerFailed) && in.Text(&end) && end == kEndMark;
  if (!ok) return false;
  r.escapePressed = escape != 0;
  r.scannerFailed = scannerFailed != 0;
  *report = std::move(r);
  return true;
}

void MergeWorkerReport(Run& run, const WorkerReport& report) {
  auto mine = CounterFields(run.stats);
  const auto theirs = CounterFields(report.stats);
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((std::get<I>(mine) += std::get<I>(theirs)), ...);
  }(std::make_index_sequence<std::tuple_size_v<decltype(mine)>>());
  run.problems.insert(run.problems.end(), report.problems.begin(), report.problems.end());
  if (!report.madeArchive.empty()) run.madeArchives.insert(report.madeArchive);
  for (const std::string& type : report.typesNotConfigured) {
    std::vector<std::string>& known = run.state.typesNotConfigured;
    if (std::find(known.begin(), known.end(), type) == known.end()) known.push_back(type);
  }
  // A look-up a worker did is not done again, nor its message given again.
  const auto programs = LookedUpPrograms(run);
  for (size_t i = 0; i < programs.size() && i < report.programs.size(); ++i) {
    const ProgramLookup& found = report.programs[i];
    auto [type, hook] = programs[i];
    ProgramStatus& status = type ? type->status : hook->status;
    std::string& program = type ? type->program : hook->program;
    if (status != ProgramStatus::notLookedUp || found.status == ProgramStatus::notLookedUp) continue;
    status = found.status;
    program = found.program;
  }
  if (report.escapePressed) run.state.escapePressed = true;
  if (report.scannerFailed) run.state.scannerFailed = true;
}
