#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/integrity/checksum_file.h"
#include "common/report/messages.h"
#include "platform/descriptor.h"
#include "platform/exit_code.h"
#include "platform/line_file.h"
#include "platform/process.h"
#include "platform/redirect.h"
#include "platform/work_mark.h"
#include "velm/config/settings.h"
#include "velm/outcome.h"

class RunView;
class Screen;
class VolumeLabels;
struct DirEntry;
class SharedLock;
struct FoundArchive;
struct Run;
struct WalkLevel;

/// Result of looking up a configured program; kept in the run's
/// ProgramCatalogue so that each is looked up and tested at most once per run.
enum class ProgramStatus : uint8_t {
  notLookedUp = 0,
  found = 1,
  notFound = 2,
  crcFailed = 3,
};

/// What looking a configured program up found.
struct FoundProgram {
  ProgramStatus status = ProgramStatus::notLookedUp;
  std::string path;  ///< the full path when found
};

/// The look-ups of a run, by the configuration line that names the program
/// ("ARC=7Z", "UNARC=ZIP", "UNIXUNARC=ARJ", "PRE=", "MID=", "POST=",
/// "FIXER=", "/V" for the scanner): each program is looked up (and
/// CRC-tested) at most once per run, and a worker's look-ups join its main
/// process's. What VELM.CFG said stays in `Settings`, untouched.
using ProgramCatalogue = std::map<std::string, FoundProgram>;

/// What an archive is packed into: one ARC= line, resolved.
struct PackTarget {
  std::string extension;        ///< upper case; empty: none resolved yet
  std::string program;          ///< the full path once found
  std::string commandTemplate;  ///< trimmed
};

/// The run's counters; 64-bit so that they never wrap.
struct RunStats {
  uint64_t takenUp = 0;      ///< top-level archives that entered the pipeline
  uint64_t converted = 0;    ///< top-level archives converted (tested good), once they are
  uint64_t sfx = 0;          ///< archives handled as self-extracting executables
  uint64_t nested = 0;       ///< archives converted inside another archive
  uint64_t corrupted = 0;    ///< top-level archives whose handling failed, not for a virus
  uint64_t infected = 0;     ///< archives in which the scanner found a virus
  uint64_t skipped = 0;      ///< archives passed over by rule
  uint64_t ageSkipped = 0;   ///< candidates older than the age limit
  uint64_t unsearched = 0;   ///< directories a walk could not search
  uint64_t nameTooLong = 0;  ///< top-level archives whose new name is too long
  uint64_t notFound = 0;     ///< specifications naming one file that does not exist
  uint64_t notTakenUp = 0;   ///< top-level archives found but left alone after Escape or Ctrl-C
  uint64_t unlocked = 0;     ///< top-level archives whose directory could not be locked
  uint64_t notScanned = 0;   ///< top-level archives left as they were: the scanner did not scan
  /// Top-level archives whose conversion failed (a packer failed, the new
  /// archive differs, nothing could check it) and that keep their own name.
  uint64_t kept = 0;
  /// Top-level archives left as they are because their unpacker is missing
  /// or failed its CRC test.
  uint64_t unusableUnpacker = 0;
  int64_t oldBytes = 0;
  int64_t oldKilobytes = 0;
  int64_t newBytes = 0;
  int64_t newKilobytes = 0;
};

/// The driver's run-wide variables; what belongs to one archive is in its
/// ArchiveContext.
struct RunState {
  bool escapePressed = false;    ///< no further conversion starts
  bool stopByInterrupt = false;  ///< Ctrl-C asked for the stop, not Escape
  /// The scanner failed to run (exit code 2): it is not run again, and the
  /// archives after it stay as they are, not scanned.
  bool scannerFailed = false;
  std::string startDirectory;      ///< the directory velm was started in; it never changes
  std::string configPath;          ///< the VELM.CFG in use
  std::string configDirectory;     ///< where VELM.CFG was found
  bool uncheckedReported = false;  ///< a program missing from VELM.CRC was reported
  std::string shownDirectory;      ///< heading printed last
  std::unordered_set<std::string> headedDirectories;  ///< top-level headings printed so far
  /// Progress lines name each top-level archive by its path from the start
  /// directory, and no headings are printed: a transcript whose lines come in
  /// any order (/Jn) or would repeat a heading stays greppable line by line.
  bool placeInLines = false;
  uint64_t clusterBytes = 4096;                 ///< block size of the start directory's file system
  PackTarget target;                            ///< the run's target type (DEFAULT=, /E)
  std::vector<std::string> typesNotConfigured;  ///< types reported as having no UNARC= line
  std::vector<std::string> refusedFiles;        ///< found by a search, not trusted, reported once
  std::vector<std::string> typesNotChecked;     ///< types noted as having no member list reader
  /// Nested archives of the top-level archive under way that stay inside it
  /// as they are, by their place in it ("MID.ZIP/INNER.RAR").
  std::vector<std::string> leftInside;
  /// The first lines the programs of the top-level archive under way wrote
  /// to their standard error, where velm read it (a transcript, a worker).
  std::vector<std::string> programLines;
  std::vector<std::string> commandLine;  ///< velm's arguments as given, for the record
  std::string startTime;                 ///< when the run began, for the record
  /// Names this run in every VELMJSON line ("run"), so that --report tells
  /// a run that was cut short from the run that followed it in the same file.
  std::string runIdentity;
};

/// A work subdirectory this process made, and the lock it holds on it until
/// it is removed.
struct MadeWorkDirectory {
  std::string path;  ///< absolute
  WorkLock lock;
};

/// Source of file specifications: command-line arguments and "@" list files.
struct SpecSource {
  std::vector<std::string> arguments;  ///< file specifications left after the switches
  size_t argumentIndex = 0;            ///< arguments taken so far
  StdioFile listFile;                  ///< the list file being read
};

/// How children are started.
struct ChildState {
  /// The memory figure of "Memory="; empty: the host's. Tests put a figure here.
  std::function<uint64_t()> availableMemory;
  /// Starts a child as RunChild does; empty: RunChild. Tests put a fake here.
  std::function<ChildOutcome(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& directory, bool inputRedirected,
                             int timeoutSeconds)>
      startChild;
};

/// A top-level archive that was not converted (or did not pass), for the
/// list after the summary.
struct Problem {
  std::string path;  ///< the archive
  Outcome outcome = Outcome::skipped;
  SkipReason reason = SkipReason::none;  ///< why a skipped archive was passed over
  uint64_t order = 0;  ///< where the walk met it, for the list in the order found (/Jn)
  std::string now;     ///< where the original now is; empty: under its own name
};

/// How far the run has come, for the progress shown beside the window.
struct Progress {
  uint64_t started = 0;           ///< top-level archives taken up so far
  uint64_t found = 0;             ///< top-level candidates found so far
  uint64_t matched = 0;           ///< files the top-level walks matched, passed over or not
  int64_t startMilliseconds = 0;  ///< when the run began (monotonic clock)
  int64_t shownSecond = -1;       ///< the figures shown last
  uint64_t shownStarted = 0, shownFound = 0;
};

/// What the main process settled for a worker about its archive's directory lock.
enum class DirectoryLockState : uint8_t {
  notTaken = 0,  ///< the conversion takes the lock itself
  held = 1,      ///< the main process holds it for all of its workers
  busy = 2,      ///< another run holds it
  failed = 3,    ///< it cannot be taken at all (flock unsupported there)
};

/// Parallel conversion (/Jn): how this process takes part.
struct WorkerSeat {
  /// 0 in the main process and the first worker; gives each worker its own
  /// work subdirectory and temporary archive names.
  int slot = 0;
  bool inWorker = false;  ///< this process is a worker
  DirectoryLockState directoryLock = DirectoryLockState::notTaken;
  std::string directoryLockFailure;  ///< why, when it is `failed`
  /// Waits for the archives of `dir` still in flight, before the top-level
  /// walk lists it or sets an archive of it aside. Empty: nothing in flight.
  std::function<void(const std::string& dir)> awaitDirectory;
  /// Held by a worker while it rewrites a list that other workers may
  /// rewrite too (VELM.ORG); null with one archive at a time.
  SharedLock* listLock = nullptr;
  /// What a worker process runs for one archive: the conversion and its
  /// clean-up; the exit code of the worker.
  std::function<ExitCode(Run&, const WalkLevel&, const FoundArchive&)> convert;
};

/// Everything one run of velm works on.
struct Run {
  Run() = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  /// What VELM.CFG and the switches say, written only while they are read:
  /// by the config layer, by main and by tests setting a run up.
  Settings configured;
  /// The same, read-only: once the run has started nothing changes what the
  /// user configured (scripts/check_layers.sh keeps `configured` out of the
  /// rest of velm). What the run learns goes into `programs` and `state`.
  const Settings& settings = configured;
  RunStats stats;
  RunState state;
  SpecSource specs;
  ChildState child;
  ChecksumList checksums;
  Reporter report;           ///< also holds logLevel (/L)
  Screen* screen = nullptr;  ///< the screen itself: keys, progress, the summary
  RunView* view = nullptr;   ///< what happens to each archive, as events
  VolumeLabels* labels = nullptr;
  ProgramCatalogue programs;
  LineFile fixList{"FixListWrite"};          ///< "FILES.FIX" while open
  std::vector<MadeWorkDirectory> workDirectories;  ///< "Z.I_P" made by this run, outermost first
  std::string nameDirectory;  ///< private directory of plain names, once one was needed
  std::unordered_set<std::string> madeArchives;  ///< new archives this run put in place
  std::unordered_set<std::string> plannedAway;  ///< a dry run: originals the run would move or drop
  LineFile outcomeLog{"JsonWrite"};              ///< VELMJSON: one JSON record per archive
  std::vector<Problem> problems;                 ///< archives that failed or were skipped, in order
  Progress progress;
  WorkerSeat worker;
};
