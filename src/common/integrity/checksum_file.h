#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

struct Reporter;

/// One entry of VELM.CRC as stored: length, 12 name bytes, CRC LSB first.
using CrcEntry = std::array<uint8_t, 17>;

/// The running position in the scramble key; one per file, from 0.
struct Scrambler {
  int index = 0;
};

/// Scrambles or descrambles (its own inverse) one entry in place.
void ScrambleEntry(CrcEntry& entry, Scrambler& scrambler);

/// One loaded entry.
/// A file that was read and matched its entry.
struct PassedFile {
  std::string path;       ///< as it was tested
  FileIdentity identity;  ///< when it was read
};

struct CrcListNode {
  std::string name;                ///< upper case, at most 12 characters
  uint32_t crc = 0;                ///< complemented CRC-32 as stored
  std::vector<PassedFile> passed;  ///< the files of this name that were read and matched
};

/// The loaded checksum list, kept for the run.
struct ChecksumList {
  std::vector<CrcListNode> nodes;
};

/// An existing file that is not a directory.
bool PlainFileExists(const std::string& name);
/// The name as written, then the program's own directory, then PATH.
bool LocateFile(const std::string& name, std::string* path);

/// Outcome of reading a VELM.CRC image.
enum class ChecksumLoad { kLoaded, kCorrupt, kTooShort };
/// Parses a file image and appends its entries to `list`.
ChecksumLoad ParseChecksumFile(const std::string& image, ChecksumList& list);

/// Finds and loads VELM.CRC (lastly in `lastPlaces`, in order: where VELM.CFG
/// was found, the installed state directory); clears `verifyCrc` with an error
/// message when it is nowhere; ends the run with exit code 5 when it is corrupt.
void LoadChecksumFile(Reporter& r, ChecksumList& list, bool& verifyCrc,
                      const std::vector<std::string>& lastPlaces);

/// True when the program may be used: unlisted, already passed (that very
/// file, unchanged: never another file of its name), or its CRC-32 matches. A
/// listed program that cannot be read fails.
bool TestProgramCrc(ChecksumList& list, const std::string& path);
/// Whether the list has an entry for the program at `path`.
bool IsListed(const ChecksumList& list, const std::string& path);

/// The CRC-32 of a whole file (complemented); false when it cannot be opened.
/// A read error after the open is a run-time error.
bool FileCrc32(const std::string& path, uint32_t* crc);
/// As FileCrc32, returning 0 or the DOS error number of the failed open.
[[nodiscard]] int ComputeFileCrc32(const std::string& path, uint32_t* crc);
