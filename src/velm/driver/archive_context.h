#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dir_search.h"
#include "velm/run.h"

/// What velm itself changes below a work subdirectory after its tree was
/// checked against the original's list: each change is known, so that the
/// tree the packer gets can still be held against that list.
struct OwnChanges {
  /// Names decoded from the code page, relative to the work subdirectory, in
  /// the order they were renamed (a directory before what it holds).
  std::vector<std::pair<std::string, std::string>> renamed;
  std::vector<std::string> attributesCleared;  ///< relative, as renamed
  /// Nested archives converted, by absolute path: the original and the new
  /// archive (the same path when repacked into its own type).
  std::vector<std::pair<std::string, std::string>> nestedConverted;
};

/// What every archive found by one walk shares: the level it is found at and
/// the rules of the specification that found it. A nested walk gets its own,
/// made from the archive it walks; nothing of it is written back.
struct WalkLevel {
  int depth = 0;                ///< 0 at the top level
  std::string spec;             ///< the specification being walked at the top
  PackTarget target;            ///< the run's target type; per archive with /O
  bool testOnly = false;        ///< /T, or NESTED=TEST inside an archive
  bool originalType = false;    ///< /O, or NESTED=SAME inside an archive
  bool checkSfx = false;        ///< executables are examined (/X, or named explicitly)
  bool sameType = false;        ///< the specification's type is the target type
  bool preventInEffect = false; ///< /P, unless sameType
  bool keepInEffect = false;    ///< /K
  uint64_t nestedAtStart = 0;   ///< RunStats::nested when the top-level archive was opened
  std::string top;     ///< the top-level archive holding this walk's archives; empty at the top
  std::string inside;  ///< where in it they are: "" in the top one, "MID.ZIP/" a level down
  OwnChanges* parentChanges = nullptr;  ///< inside an archive: its parent's, told of each conversion
};

/// How the handling of an archive ended. Inside an archive, the first failure
/// is also the failure of every archive holding it.
struct ArchiveOutcome {
  ArchiveResult result = ArchiveResult::ok;
  std::string nestedSfxName;  ///< the nested executable that made it bad
  std::string member;         ///< notFaithful: the first member that differs
  std::string difference;     ///< notFaithful: how it differs
};

/// One archive's facts, resolved once when it is taken up and passed down to
/// every step of its conversion.
struct ArchiveContext {
  WalkLevel level;          ///< the walk that found it
  std::string path;         ///< absolute
  std::string directory;    ///< absolute, without a trailing "/" (except "/")
  std::string name;         ///< its file name as the walk found it
  std::string type;         ///< its archive type; the SFX type for an executable
  std::string sfxType;      ///< the matching SFX signature's type; empty: none
  int64_t size = 0;         ///< its size when found
  PackTarget target;        ///< what it is converted to
  std::string newPath;      ///< its name once converted
  std::string tempPath;     ///< where the packer writes the new archive
  std::string workPath;     ///< its work subdirectory while it exists
  uint64_t nestedBefore = 0;  ///< RunStats::nested before it was opened
  ArchiveOutcome outcome;
  OwnChanges changes;      ///< what velm changed in its work subdirectory
  std::string setAsideAs;  ///< where the failed original now is; empty: its own name
};

/// An archive (or executable) a walk found, as its handler gets it.
struct FoundArchive {
  const DirEntry& entry;
  std::string dir;      ///< the directory as the walk names it; empty: the start directory
  std::string sfxType;  ///< the SFX signature that matched; empty: not an executable
};

/// What a walk hands each candidate to (HandleArchive, PlanArchive); the
/// outcome of the archive.
using ArchiveHandler =
    std::function<ArchiveOutcome(Run&, const WalkLevel&, const FoundArchive&)>;

/// The type an archive's name gives it: its extension, upper case; under a
/// failed name of velm's (x.Z!P) the type it had before it failed, when one
/// UNARC= type (or EXE, COM) has that failed name.
std::string ArchiveTypeOf(const Run& run, const std::string& path);
/// The level of a top-level walk of `spec`: its type compared with the run's
/// target type, /P, /K, /T, /O and /X.
WalkLevel TopLevel(const Run& run, const std::string& spec);
/// The level of the walk inside `parent`: one deeper, NESTED=TEST and
/// NESTED=SAME for /T and /O, the rest as the parent's.
WalkLevel NestedLevel(const Run& run, ArchiveContext& parent);
/// The archive `found` at `level`, its names derived from `target`.
ArchiveContext MakeArchiveContext(const Run& run, const WalkLevel& level, const FoundArchive& found);
/// Sets the target and the names derived from it (the temporary name is the
/// worker's own).
void SetTarget(const Run& run, ArchiveContext& archive, const PackTarget& target);
