#include "velm/driver/walk.h"

#include <cstdio>

#include "common/report/dates.h"
#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/dir_search.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/signals.h"
#include "platform/work_mark.h"
#include "velm/config/sfx.h"
#include "velm/driver/archive_report.h"
#include "velm/driver/outcome_log.h"
#include "velm/driver/replace.h"
#include "velm/driver/shard.h"
#include "velm/programs/catalogue.h"
#include "velm/programs/runner.h"
#include "velm/work/archive_names.h"

namespace {

// Trimmed, with every run of "/" reduced to one. Case and length are kept.
std::string NormaliseSpec(const std::string& text) {
  std::string trimmed = Trim(text);
  std::string result;
  for (char c : trimmed) {
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result += c;
  }
  return result;
}

// One line of any length without its line end (and a CR before it). False at
// the end of the file when nothing was read.
bool ReadListLine(FILE* file, std::string* line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = std::getc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    *line += static_cast<char>(c);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

bool AtEnd(FILE* file) {
  const int c = std::getc(file);
  if (c == EOF) return true;
  std::ungetc(c, file);
  return false;
}

// A directory opens like a file but cannot be read; a pipe or terminal can.
bool Unreadable(FILE* file) {
  return AtEnd(file) && std::ferror(file) != 0;
}

void CloseList(Run& run) { run.specs.listFile.reset(); }

// A file the walk takes as not there: a temporary archive, or in a plan an
// original that the run would have moved or dropped by now.
bool NotThere(const Run& run, const std::string& dir, const DirEntry& entry) {
  if (IsTemporaryName(entry.name)) return true;
  return run.settings.dryRun &&
         run.plannedAway.contains(JoinPath(AbsolutePath(dir.empty() ? "." : dir), entry.name));
}

// An executable set aside under its failed name (x.E!E) that the user names
// is examined again like one of its own name.
bool IsExecutableName(const Run& run, const std::string& name) {
  const std::string type = ArchiveTypeOf(run, name);
  return type == "EXE" || type == "COM";
}

// Adds the files matching `pattern` that pass the age test; `considered`
// decides which matches are looked at all.
template <typename Filter>
void CollectByAge(Run& run, const WalkLevel& level, const std::string& pattern, Filter considered,
                  std::vector<DirEntry>* candidates) {
  for (DirEntry& entry : FindEntries(pattern, 0)) {
    if (!considered(entry) || NotThere(run, DirectoryPart(pattern), entry)) continue;
    if (AgeAccepted(run, level, entry.stamp)) {
      candidates->push_back(std::move(entry));
    } else {
      ++run.stats.ageSkipped;
      RecordPassedOver(run, level, JoinPath(DirectoryPart(pattern), entry.name),
                       static_cast<int64_t>(entry.size), Outcome::ageSkipped);
    }
  }
}

void ReportUnsearched(Run& run, const std::string& dir, int error) {
  const std::string reason = error == kDosAccessDenied   ? "access denied"
                             : error == kDosPathNotFound ? "path too long or not found"
                                                         : "error " + std::to_string(error);
  ReportError(run.report, "Directory not searched: " + dir + " (" + reason + ")", true);
  ++run.stats.unsearched;
}

}  // namespace

bool NextSpec(Run& run, std::string* spec) {
  SpecSource& source = run.specs;
  for (;;) {
    if (source.listFile) {
      std::string line;
      const bool read = ReadListLine(source.listFile.get(), &line);
      if (!read || AtEnd(source.listFile.get())) CloseList(run);
      line = NormaliseSpec(line);
      if (!line.empty()) {
        *spec = line;
        return true;
      }
      continue;
    }
    if (source.argumentIndex >= source.arguments.size()) return false;
    const std::string argument = NormaliseSpec(source.arguments[source.argumentIndex++]);
    if (!argument.empty() && argument[0] == '@') {
      const std::string name = argument.substr(1);
      source.listFile.reset(std::fopen(name.c_str(), "rb"));
      if (source.listFile && Unreadable(source.listFile.get())) CloseList(run);
      if (!source.listFile) {
        ReportError(run.report, "Unable to open list file " + name, true);
        ++run.stats.notFound;
        run.problems.push_back({AbsolutePath(name), Outcome::notFound, SkipReason::none,
                                2 * run.progress.started + 1});
      }
      continue;
    }
    *spec = argument;
    return true;
  }
}

bool CheckSpecType(Run& run, const std::string& spec) {
  const std::string ext = UpperCase(ExtensionOf(spec));
  const std::string type = ArchiveTypeOf(run, spec);
  if (ext == "*" || type == "EXE" || type == "COM" ||
      FindArchiveType(run.settings.unpackers, type) != nullptr) {
    return true;
  }
  ReportError(run.report, "Not configured for " + ext + " type archives.", true);
  return false;
}

bool AgeAccepted(const Run& run, const WalkLevel& level, uint32_t stamp) {
  if (level.depth > 0 || run.settings.maxAge == 0) return true;
  const uint32_t date = stamp >> 16;
  const int32_t day = DayNumber(static_cast<int>(date & 0x1F), static_cast<int>((date >> 5) & 0x0F),
                                static_cast<int>(1980 + (date >> 9)));
  // A date that makes no day number counts as very old.
  if (day < 0) return false;
  return Today() - day < static_cast<int32_t>(run.settings.maxAge);
}

ArchiveOutcome WalkSpec(Run& run, const WalkLevel& level, const std::string& spec,
                        const ArchiveHandler& handler) {
  // Another shard's directory is not even listed: nothing of it is counted here.
  if (level.depth == 0 && !InShard(run, DirectoryPart(spec))) return {};
  if (ExtensionOf(spec) == "*") return WalkAllTypes(run, level, spec, handler);
  return WalkOneType(run, level, spec, handler);
}

ArchiveOutcome WalkOneType(Run& run, const WalkLevel& level, const std::string& spec,
                           const ArchiveHandler& handler) {
  const std::string dir = DirectoryPart(spec);
  if (run.worker.awaitDirectory) run.worker.awaitDirectory(dir);
  std::vector<DirEntry> candidates;
  for (DirEntry& entry : FindEntries(spec, 0)) {
    if (NotThere(run, dir, entry)) continue;
    if (level.depth == 0) ++run.progress.matched;
    const std::string target = JoinPath(dir, NewArchiveName(entry.name, level.target.extension));
    const std::string path = JoinPath(dir, entry.name);
    const auto size = static_cast<int64_t>(entry.size);
    if (level.depth == 0 && level.preventInEffect && FileExists(target)) {
      LogTextBlank(run.report,
                   "   " + target + " already exists, " + entry.name + " not converted.", true);
      RecordSkipped(
          run, level.depth,
          PassedOverRecord(level, path, size, Outcome::skipped, SkipReason::targetExists));
    } else if (FileAttributes(target) & (kAttrReadOnly | kAttrSystem | kAttrDirectory)) {
      LogTextBlank(run.report,
                   "   " + target + " exists with special file attributes, can't overwrite.", true);
      RecordSkipped(
          run, level.depth,
          PassedOverRecord(level, path, size, Outcome::skipped, SkipReason::targetProtected));
    } else if (AgeAccepted(run, level, entry.stamp)) {
      candidates.push_back(std::move(entry));
    } else {
      ++run.stats.ageSkipped;
      RecordPassedOver(run, level, path, size, Outcome::ageSkipped);
    }
    ShowMemory(run);
  }
  // Executables the user names explicitly are always examined.
  WalkLevel named = level;
  named.checkSfx = true;
  ArchiveOutcome outcome = HandleCandidates(run, named, candidates, dir, handler);
  candidates.clear();
  ShowMemory(run);
  return outcome;
}

ArchiveOutcome WalkAllTypes(Run& run, const WalkLevel& level, const std::string& spec,
                            const ArchiveHandler& handler) {
  const Settings& s = run.settings;
  const bool everyType = level.sameType || level.originalType || level.testOnly || level.depth > 0;
  if (run.worker.awaitDirectory) run.worker.awaitDirectory(DirectoryPart(spec));
  std::vector<DirEntry> candidates;
  std::vector<std::string> walked;  // one listing per extension, even if ARC= repeats one
  auto walkOnce = [&](const std::string& ext, auto considered) {
    const std::string upper = UpperCase(ext);
    for (const std::string& done : walked) {
      if (done == upper) return;
    }
    walked.push_back(upper);
    CollectByAge(run, level, ReplaceExtension(spec, ext), considered, &candidates);
  };
  for (const ArchiveType& packer : s.packers) {
    walkOnce(packer.extension, [&](const DirEntry& e) {
      return everyType || !EqualsNoCase(ExtensionOf(e.name), level.target.extension);
    });
  }
  if (level.depth == 0 || (s.nestedSfx && level.checkSfx)) {
    for (const char* ext : {"EXE", "COM"}) {
      walkOnce(ext, [](const DirEntry&) { return true; });
    }
  }
  ArchiveOutcome outcome = HandleCandidates(run, level, candidates, DirectoryPart(spec), handler);
  candidates.clear();
  ShowMemory(run);
  return outcome;
}

ArchiveOutcome HandleCandidates(Run& run, const WalkLevel& level,
                                const std::vector<DirEntry>& candidates, const std::string& dir,
                                const ArchiveHandler& handler) {
  RunState& state = run.state;
  const Settings& s = run.settings;
  const bool topLevel = level.depth == 0;
  ShowMemory(run);
  if (topLevel) run.progress.found += candidates.size();
  ArchiveOutcome first;
  auto note = [&first](ArchiveOutcome outcome) {
    if (first.result == ArchiveResult::ok) first = std::move(outcome);
  };
  for (size_t index = 0; index < candidates.size(); ++index) {
    const DirEntry& candidate = candidates[index];
    EndRunIfSignalled();
    // A Ctrl-C lets the archive under way finish and starts no other.
    // The keyboard is read while an archive is under way, never before the first.
    if (InterruptCount() > 0) TakeStopRequest(run);
    if (state.escapePressed) {
      if (topLevel) run.stats.notTakenUp += candidates.size() - index;
      break;
    }
    // Inside an archive the first failure is the archive's: nothing more of it is converted.
    if (!topLevel && first.result != ArchiveResult::ok) break;
    if (topLevel) {
      ++run.progress.started;
      ShowRunProgress(run);
    }
    if (!IsExecutableName(run, candidate.name)) {
      note(handler(run, level, {candidate, dir, ""}));
      continue;
    }
    const std::string path = JoinPath(dir, candidate.name);
    const std::string sfxType = IdentifySfx(run, path);
    if (!sfxType.empty() && level.checkSfx) {
      if (!topLevel && s.nestedSfxBad) {
        note({ArchiveResult::nestedSfxFound, candidate.name});
      } else {
        note(handler(run, level, {candidate, dir, sfxType}));
      }
      continue;
    }
    if (!topLevel || !level.checkSfx || s.nonSfxIgnore) continue;
    ReportError(run.report, "Executable is not a known SFX type: " + candidate.name, true);
    // Set aside as a bad file, it is a failure the exit code must tell, in a
    // plan as in the run.
    ++run.stats.takenUp;
    ++run.stats.corrupted;
    ArchiveContext unknown = MakeArchiveContext(run, level, {candidate, dir, ""});
    unknown.outcome.result = ArchiveResult::unknownSfx;
    // Nothing was packed for it: the temporary name may be a worker's, packing now (/Jn).
    unknown.tempPath.clear();
    if (s.dryRun) {
      unknown.setAsideAs = PlannedSetAside(run, unknown);
      if (!unknown.setAsideAs.empty()) run.plannedAway.insert(unknown.path);
    } else {
      ReplaceArchive(run, unknown, 0, nullptr);
    }
    OutcomeRecord record =
        PassedOverRecord(level, path, static_cast<int64_t>(candidate.size), Outcome::unknownSfx);
    record.now = unknown.setAsideAs;
    if (!record.now.empty()) {
      LogText(run.report, "   " + SetAsideText(run, unknown.path, record.now), false);
    }
    RecordOutcome(run, record);
    note(unknown.outcome);
  }
  return first;
}

namespace {

// How a directory of a tree walk was come to: named by the user, or listed
// in its parent.
enum class Reached : uint8_t { named, listed };

void WalkDirectory(Run& run, const WalkLevel& level, const std::string& dir,
                   const std::string& file, const ArchiveHandler& handler, Reached reached) {
  ShowMemory(run);
  // A directory that cannot be listed would otherwise look empty: the user
  // learns which part of the tree was not searched.
  std::vector<DirEntry> entries;
  if (const int rc = SearchDirectory(dir + "*.*", kAttrDirectory, &entries); rc != 0) {
    // Gone since its parent was listed (another run's work subdirectory,
    // removed when its archive was done): nothing was left to search.
    if (reached == Reached::listed && PathGone(dir)) return;
    // Once over all shards: by the shard the directory itself belongs to.
    if (InShard(run, dir)) ReportUnsearched(run, dir, rc);
    return;
  }
  // The heading of a directory with archives begins with a blank line; a
  // directory without any adds nothing.
  WalkSpec(run, level, dir + file, handler);
  // Symbolic links read as system files, so a linked directory is not entered;
  // nor is a work subdirectory, of this run or another: its files are an
  // archive's contents under way, not the user's archives.
  for (const DirEntry& entry : entries) {
    if (!(entry.attributes & kAttrDirectory) || entry.name[0] == '.') continue;
    if (IsMarkedWorkDirectory(dir + entry.name)) continue;
    // What was set aside as bad or infected would only fail a second time.
    if (IsSetAsideDirectory(run, dir + entry.name)) continue;
    EndRunIfSignalled();
    WalkDirectory(run, level, dir + entry.name + "/", file, handler, Reached::listed);
  }
}

}  // namespace

void WalkTree(Run& run, const WalkLevel& level, const std::string& spec,
              const ArchiveHandler& handler) {
  std::string dir = DirectoryPart(spec);
  if (dir.empty()) {
    dir = run.state.startDirectory.empty() ? CurrentDirectory() : run.state.startDirectory;
  }
  WalkDirectory(run, level, AddSeparator(dir), FileNamePart(spec), handler, Reached::named);
}

uint8_t FileAttributes(const std::string& path) {
  uint8_t attributes = 0;
  return GetAttributes(path, &attributes) == 0 ? attributes : 0;
}

