#pragma once

// The ends an archive can come to, and one table of the words each is given
// in VELMJSON, in the list after the summary and on its progress line. Every
// switch over these enums names every value and has no default, and a
// missing case is an error wherever this is included: a new outcome that is
// not handled everywhere does not compile.

#include <cstdint>
#include <string_view>

#pragma GCC diagnostic error "-Wswitch"

/// Outcome of the archive being handled; the first failure found sets it.
enum class ArchiveResult : uint8_t {
  ok = 0,
  corrupt = 1,
  createFailed = 2,
  unpackerMissing = 3,
  funnyAttributes = 4,
  subdirectories = 5,
  virusFound = 6,
  nestedSfxFound = 7,
  unknownSfx = 8,
  unpackerCrcFailed = 9,
  scanFailed = 10,       ///< the virus scanner did not scan; the original stays as it is
  originalChanged = 11,  ///< the original was replaced or changed while being converted
  nestingFailed = 12,    ///< a nested conversion met a run-time error
  tooManyNested = 13,    ///< more nested archives than NESTCOUNT= allows
  timedOut = 14,         ///< a program was stopped by TIMEOUT=; the original stays as it is
  programStopped = 15,   ///< a program was ended by a signal; the original stays as it is
  notFaithful = 16,      ///< what was unpacked or packed differs from the archive's own list
  unchecked = 17,        ///< no reader knows this variant of a format velm reads; left as it is
  chapters = 18,         ///< an archive of chapters, which no target holds; left as it is
  volume = 19,           ///< one volume of a set; every volume stays as it is
};

/// What became of a top-level archive, as the records and the list name it.
enum class Outcome : uint8_t {
  converted,
  passed,   ///< tested good (/T)
  skipped,  ///< passed over by rule; the SkipReason says which
  ageSkipped,
  corrupt,
  createFailed,
  funnyAttributes,
  subdirectories,
  virusFound,
  nestedSfxFound,
  unknownSfx,
  unpackerCrcFailed,
  scanFailed,
  originalChanged,
  nestingFailed,
  tooManyNested,
  timedOut,
  programStopped,
  notFaithful,  ///< kept under its own name: its members did not come through as they were
  unchecked,    ///< kept under its own name: nothing could check its conversion
  chapters,     ///< kept under its own name: no target holds chapters
  volume,       ///< kept under its own name: one volume of a set
  notFound,  ///< a file named without a wildcard, or a list file, that is not there
};
/// One more than the last Outcome, for reading one back from a number.
inline constexpr int kOutcomeCount = static_cast<int>(Outcome::notFound) + 1;

/// Why a skipped archive was passed over.
enum class SkipReason : uint8_t {
  none,
  unpackerMissing,
  hook,
  busy,
  notConfigured,
  nameTooLong,
  targetExists,
  targetProtected,
  lockFailed,
};
inline constexpr int kSkipReasonCount = static_cast<int>(SkipReason::lockFailed) + 1;

/// How bad an end is, for the order of the list and the colour of the page:
/// damaged archives first.
enum class Severity : uint8_t {
  damaged,     ///< the archive itself is bad (corrupt, infected)
  failed,      ///< a program or a check failed; the archive may well be sound
  byRule,      ///< set aside by a rule a switch or key can change
  passedOver,  ///< not taken up, or nothing wrong at all
};

/// The words of one outcome.
struct OutcomeWords {
  std::string_view json;    ///< its name in VELMJSON; scripts read it
  std::string_view list;    ///< its text in "Not converted:"
  std::string_view screen;  ///< the end of its progress line; empty: none
  Severity severity = Severity::passedOver;
  std::string_view hint;   ///< what would convert such archives; empty: nothing known
  std::string_view again;  ///< the switches to name with them under their failed names
};

constexpr OutcomeWords WordsOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::converted:
      return {"converted", "converted", "-- Converted"};
    case Outcome::passed:
      return {"passed", "passed", "-- Passed"};
    case Outcome::skipped:
      return {"skipped", "skipped", ""};
    case Outcome::ageSkipped:
      return {"ageSkipped", "older than AGE= allows", ""};
    case Outcome::corrupt:
      return {"corrupt", "archive is corrupt", "-- Archive is corrupt.", Severity::damaged};
    case Outcome::createFailed:
      return {"createFailed", "error creating new archive", "-- Error creating new archive.",
              Severity::failed};
    case Outcome::funnyAttributes:
      return {"funnyAttributes",
              "files contain funny attributes",
              "-- Files contain funny attributes.",
              Severity::byRule,
              "/S converts them (a symbolic link inside stays a failure)",
              "/S"};
    case Outcome::subdirectories:
      return {"subdirectories",
              "archive contains subdirectories",
              "-- Archive contains subdirectories.",
              Severity::byRule,
              "/B converts them",
              "/B"};
    case Outcome::virusFound:
      return {"virusFound", "virus detected", "-- Virus detected!", Severity::damaged};
    case Outcome::nestedSfxFound:
      return {"nestedSfxFound", "archive contains a nested SFX", "-- Archive contains a nested SFX",
              Severity::byRule, "NESTEDSFX=ON in place of BAD converts them"};
    case Outcome::unknownSfx:
      return {"unknownSfx", "not a known SFX type", "", Severity::byRule};
    case Outcome::unpackerCrcFailed:
      return {"unpackerCrcFailed", "unpacker failed its CRC check", "", Severity::failed};
    case Outcome::scanFailed:
      return {"scanFailed", "not scanned for viruses, left as it is",
              "-- Not scanned, left as it is.", Severity::failed};
    case Outcome::originalChanged:
      return {"originalChanged", "archive changed while it was converted",
              "-- Archive changed meanwhile.", Severity::failed};
    case Outcome::nestingFailed:
      return {"nestingFailed", "error converting a nested archive",
              "-- Error converting a nested archive.", Severity::failed};
    case Outcome::tooManyNested:
      return {"tooManyNested", "more nested archives than NESTCOUNT= allows",
              "-- Too many nested archives.", Severity::byRule,
              "a higher NESTCOUNT= converts them"};
    case Outcome::timedOut:
      return {"timedOut", "a program did not finish within TIMEOUT=, left as it is",
              "-- Timed out, left as it is.", Severity::failed,
              "a longer TIMEOUT= may convert them"};
    case Outcome::programStopped:
      return {"programStopped", "a program was ended by a signal, left as it is",
              "-- Program stopped, left as it is.", Severity::failed};
    case Outcome::notFound:
      return {"notFound", "file not found", ""};
    case Outcome::notFaithful:
      return {"notFaithful", "members differ, left as it is", "-- Members differ, left as it is.",
              Severity::failed};
    case Outcome::unchecked:
      return {"unchecked", "its members cannot be checked, left as it is",
              "-- Not checked, left as it is.", Severity::failed,
              "CHECK=OFF converts them unchecked"};
    case Outcome::chapters:
      return {"chapters", "holds chapters, which no target type holds; left as it is",
              "-- Holds chapters, left as it is.", Severity::byRule};
    case Outcome::volume:
      return {"volume", "a volume of a multi-volume set, left as it is",
              "-- A volume of a set, left as it is.", Severity::byRule};
  }
  return {};
}

/// Its name in VELMJSON's "reason" (empty for none), its text in the list
/// and what would convert such archives (empty: nothing known).
struct ReasonWords {
  std::string_view json;
  std::string_view list;
  std::string_view hint;
};

constexpr ReasonWords WordsOf(SkipReason reason) {
  switch (reason) {
    case SkipReason::none:
      return {"", "skipped"};
    case SkipReason::unpackerMissing:
      return {"unpackerMissing", "unpacker not found"};
    case SkipReason::hook:
      return {"hook", "skipped by the PRE program"};
    case SkipReason::busy:
      return {"busy", "another run is converting in its directory"};
    case SkipReason::notConfigured:
      return {"notConfigured", "type not configured",
              "an UNARC= line for their type converts them"};
    case SkipReason::nameTooLong:
      return {"nameTooLong", "new name too long for the file system"};
    case SkipReason::targetExists:
      return {"targetExists", "new archive already exists"};
    case SkipReason::targetProtected:
      return {"targetProtected", "new archive exists with special attributes"};
    case SkipReason::lockFailed:
      return {"lockFailed", "its directory could not be locked"};
  }
  return {};
}

/// The recorded outcome of an archive whose handling ended with `result`; an
/// archive without a usable unpacker counts as skipped.
constexpr Outcome OutcomeOf(ArchiveResult result, bool testOnly) {
  switch (result) {
    case ArchiveResult::ok:
      return testOnly ? Outcome::passed : Outcome::converted;
    case ArchiveResult::unpackerMissing:
      return Outcome::skipped;
    case ArchiveResult::corrupt:
      return Outcome::corrupt;
    case ArchiveResult::createFailed:
      return Outcome::createFailed;
    case ArchiveResult::funnyAttributes:
      return Outcome::funnyAttributes;
    case ArchiveResult::subdirectories:
      return Outcome::subdirectories;
    case ArchiveResult::virusFound:
      return Outcome::virusFound;
    case ArchiveResult::nestedSfxFound:
      return Outcome::nestedSfxFound;
    case ArchiveResult::unknownSfx:
      return Outcome::unknownSfx;
    case ArchiveResult::unpackerCrcFailed:
      return Outcome::unpackerCrcFailed;
    case ArchiveResult::scanFailed:
      return Outcome::scanFailed;
    case ArchiveResult::originalChanged:
      return Outcome::originalChanged;
    case ArchiveResult::nestingFailed:
      return Outcome::nestingFailed;
    case ArchiveResult::tooManyNested:
      return Outcome::tooManyNested;
    case ArchiveResult::timedOut:
      return Outcome::timedOut;
    case ArchiveResult::programStopped:
      return Outcome::programStopped;
    case ArchiveResult::notFaithful:
      return Outcome::notFaithful;
    case ArchiveResult::unchecked:
      return Outcome::unchecked;
    case ArchiveResult::chapters:
      return Outcome::chapters;
    case ArchiveResult::volume:
      return Outcome::volume;
  }
  return Outcome::corrupt;
}

/// Whether an archive that ended so belongs in the list after the summary.
constexpr bool IsListed(Outcome outcome) {
  return outcome != Outcome::converted && outcome != Outcome::passed &&
         outcome != Outcome::ageSkipped;
}
