#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What VELM.CFG and the switches say. The config layer fills it before a run
// starts; from then on it is read only (Run::settings).

/// One ARC=, UNARC= or UNIXUNARC= line.
struct ArchiveType {
  std::string line;             ///< "ARC=7Z": its entry in the ProgramCatalogue
  std::string extension;        ///< upper case, at most 4 characters
  std::string program;          ///< as configured
  std::string commandTemplate;  ///< expanded by ExpandTemplate when used
};

/// One of the user programs PRE=, MID=, POST= and FIXER=.
struct HookProgram {
  std::string line;     ///< "PRE=": its entry in the ProgramCatalogue
  std::string program;  ///< as configured; empty: not configured
  std::string commandTemplate;
};

/// One SFX= line.
struct SfxSignature {
  std::string extension;  ///< archive type whose unpacker handles it; never empty
  int32_t offset = 0;     ///< byte position from the start of the file
  std::string signature;  ///< the bytes that must stand there
};

/// How far each conversion is proven against the archives' own member lists.
enum class MemberCheck : uint8_t {
  full,  ///< names, kinds, sizes, dates, modes and every file's CRC-32
  list,  ///< the same without reading the files' contents
  off,   ///< not checked
};

/// Time stamp a new archive receives.
enum class DateStampMode : uint8_t { current = 0, latest = 1, original = 2 };

/// Everything the user configured for the run.
struct Settings {
  std::vector<ArchiveType> packers;    ///< ARC= lines in file order
  std::vector<ArchiveType> unpackers;  ///< UNARC= lines in file order
  std::vector<ArchiveType> unixUnpackers;  ///< UNIXUNARC=: for archives whose headers say Unix
  std::string targetExtension;         ///< DEFAULT=, /Eext
  std::string badDirectory;            ///< BADDIR=; empty: bad archives stay
  std::string virusDirectory;          ///< VIRUSDIR=
  std::string workDirectory;           ///< WORKDRIVE=; empty: the current directory
  std::string scanOptions;             ///< SCANOPT=
  uint16_t maxAge = 0;                 ///< AGE= days; 0 no age test
  HookProgram fixer{"FIXER="};
  HookProgram preHook{"PRE="};
  HookProgram midHook{"MID="};
  HookProgram postHook{"POST="};
  std::vector<SfxSignature> sfxSignatures;  ///< SFX= lines in file order
  bool sfxConfigured = false;          ///< any SFX= line accepted
  bool nonSfxIgnore = false;           ///< NONSFX=IGNORE
  bool nestedSfx = false;              ///< NESTEDSFX=: executables inside archives examined
  bool nestedSfxBad = false;           ///< NESTEDSFX=BAD
  bool nestedSame = false;             ///< NESTED=SAME
  bool nestedTest = false;             ///< NESTED=TEST
  int timeoutSeconds = 0;              ///< TIMEOUT=: limit for one child; 0 none
  bool verifyPacked = false;           ///< VERIFY=ON: unpack and compare the new archive
  MemberCheck memberCheck = MemberCheck::full;  ///< CHECK=
  bool dryRun = false;                 ///< --dry-run: plan only, run nothing, change nothing
  bool listPrograms = false;           ///< --programs: programs looked up only; VELM.CRC unread
  bool quiet = false;                  ///< --quiet: a transcript of problems and the summary
  std::string codePage = "CP437";      ///< CODEPAGE=: of member names that are not UTF-8; empty: OFF
  int nestDepthLimit = 20;             ///< NESTDEPTH=: deepest level converted; 0 no limit
  uint64_t nestCountLimit = 1000;      ///< NESTCOUNT=: nested archives per archive; 0 no limit
  bool flagAttributes = true;          ///< /A
  bool allowSubdirectories = false;    ///< /B
  bool callFixer = false;              ///< /C
  DateStampMode dateStamp = DateStampMode::latest;  ///< /Dc
  bool listConverted = false;          ///< /F
  bool ignoreAge = false;              ///< /I
  bool keepOriginal = false;           ///< /K
  bool useExtendedMemory = true;       ///< /M: accepted and shown; children run directly
  bool convertNested = true;           ///< /N
  bool originalType = false;           ///< /O
  bool preventOverwrite = false;       ///< /P
  bool recurse = false;                ///< /R
  bool stripAttributes = false;        ///< /S
  bool testOnly = false;               ///< /T
  bool virusScan = false;              ///< /V
  bool checkSfx = false;               ///< /X
  bool verifyCrc = true;               ///< /Y
  bool redirect = true;                ///< /Z
  int jobs = 1;                        ///< /Jn, JOBS=: archives converted at once
  uint32_t shardIndex = 0;             ///< --shard=K/N: K
  uint32_t shardCount = 0;             ///< N; 0: the run takes up every directory
};
