/*
 * Loads the VELM.CRC list of program checksums and checks programs against it. FindChecksumFile
 * looks for the list through LocateFile, then in the VELM directories, then in places the caller
 * gives. ReadWholeFile reads the whole image. ParseChecksumFile checks a leading CRC-32 over the
 * stored entries, descrambles each 17-byte entry with one key position running across the file,
 * and keeps name and CRC only when the check holds. TestProgramCrc matches a program by its
 * upper-cased file name and records each file that passed with its identity, so an unchanged file
 * is not read twice.
 */
#include "common/integrity/checksum_file.h"

#include <algorithm>
#include <vector>

#include "common/integrity/crc32.h"
#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/dir_search.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace {

/// Shared by velm and velmsum; a file written with one key cannot be read
/// with another.
constexpr std::array<uint8_t, 14> scrambleKey = {0x5A, 0xC3, 0x17, 0x8E, 0x29, 0xF4, 0x6B,
                                                 0xD0, 0x3C, 0xA5, 0x72, 0x1F, 0xB8, 0x46};

// The name field covers bytes 1 to 12 after the length byte, and the CRC fills bytes 13 to 16,
// which ends the 17-byte entry.
constexpr size_t kNameBytes = 12;
constexpr size_t kCrcOffset = 13;
constexpr size_t kFileCheckBytes = 4;
// One block size serves both for reading the list and for summing programs.
constexpr size_t kReadBlock = 64 * 1024;
constexpr char kChecksumFileName[] = "VELM.CRC";

// Least significant byte first: bytes 78 56 34 12 give 12345678h.
uint32_t LoadLittleEndian(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Splits on one separator and drops empty pieces, so "a;;b" gives "a" and "b" and an empty value
// gives nothing; the `<=` lets a last piece with no separator after it be kept.
std::vector<std::string> SplitList(const std::string& value, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(separator, start);
    if (end == std::string::npos) end = value.size();
    if (end > start) parts.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

/// `name` in `dir`, matched exactly and then case-blind.
bool FindInDirectory(const std::string& dir, const std::string& name, std::string* path) {
  std::string exact = JoinPath(dir, name);
  if (PlainFileExists(exact)) {
    *path = exact;
    return true;
  }
  // When the exact name fails, the entries found for that name are tried in order, hidden and
  // system ones included, and the first plain file wins, so a directory of that name is passed
  // over.
  for (const DirEntry& entry : FindEntries(exact, kAttrHidden | kAttrSystem)) {
    std::string candidate = JoinPath(dir, entry.name);
    if (PlainFileExists(candidate)) {
      *path = candidate;
      return true;
    }
  }
  return false;
}

// The order is LocateFile first, then the empty place, each VELM directory, and each non-empty
// last place; any_of stops at the first hit, and on failure `path` holds what LocateFile left in
// it.
bool FindChecksumFile(const std::vector<std::string>& lastPlaces, std::string* path) {
  if (LocateFile(kChecksumFileName, path)) return true;
  std::vector<std::string> places = {""};
  // Split as for VELM.CFG: ":" as on the host, ";" as in DOS-style values.
  for (const std::string& part : SplitList(GetEnvironment("VELM"), ';')) {
    for (const std::string& dir : SplitList(part, ':')) places.push_back(dir);
  }
  // Last, beside the configuration wherever that was found, and where an
  // installed velm keeps it up to date.
  for (const std::string& dir : lastPlaces) {
    if (!dir.empty()) places.push_back(dir);
  }
  return std::any_of(places.begin(), places.end(), [&](const std::string& dir) {
    return FindInDirectory(dir, kChecksumFileName, path);
  });
}

// A failed open or a negative read count, which is the negated error number, raises a run-time
// error, so only a complete image is ever returned.
std::string ReadWholeFile(const std::string& path) {
  File file;
  int error = file.Open(path, File::Mode::kRead);
  if (error != 0) VELM_RUN_ERROR(error, "opening " + path);
  std::string image;
  std::vector<char> block(kReadBlock);
  for (;;) {
    long got = file.Read(block.data(), block.size());
    if (got < 0) VELM_RUN_ERROR(static_cast<int>(-got), "reading " + path);
    if (got == 0) break;
    image.append(block.data(), static_cast<size_t>(got));
  }
  return image;
}

}  // namespace

// Only the name bytes within the length and the four CRC bytes are touched, and the length byte
// and padding stay as they are. The key therefore moves on by length plus 4 per entry: "ARJ" takes
// 3 + 4 = 7. Because XOR is its own inverse, a second pass from the same index restores the entry.
void ScrambleEntry(CrcEntry& entry, Scrambler& scrambler) {
  auto apply = [&](size_t position) {
    entry[position] ^= scrambleKey[static_cast<size_t>(scrambler.index)];
    scrambler.index = (scrambler.index + 1) % static_cast<int>(scrambleKey.size());
  };
  // A damaged length byte must not carry the key past the name field.
  size_t length = std::min<size_t>(entry[0], kNameBytes);
  for (size_t i = 1; i <= length; ++i) apply(i);
  for (size_t i = kCrcOffset; i < entry.size(); ++i) apply(i);
}

bool PlainFileExists(const std::string& name) {
  return !name.empty() && IsRegularFile(name);
}

// An empty name returns false and leaves `path` untouched, while any other failed search leaves
// the name itself in `path`; names are matched only as written, so case counts.
bool LocateFile(const std::string& name, std::string* path) {
  if (name.empty()) return false;
  if (PlainFileExists(name)) {
    *path = name;
    return true;
  }
  // A name with its own root names one file only; other places would turn
  // it into a different file below them.
  if (name.front() != '/') {
    std::vector<std::string> places;
    std::string ownDirectory = DirectoryPart(ProgramPath());
    if (!ownDirectory.empty()) places.push_back(ownDirectory);
    // PATH is split on ':' with empty pieces dropped, and it is searched after the program's own
    // directory.
    for (const std::string& dir : SplitList(GetEnvironment("PATH"), ':')) places.push_back(dir);
    for (const std::string& dir : places) {
      std::string candidate = JoinPath(dir, name);
      if (PlainFileExists(candidate)) {
        *path = candidate;
        return true;
      }
    }
  }
  *path = name;
  return false;
}

ChecksumLoad ParseChecksumFile(const std::string& image, ChecksumList& list) {
  // Fewer than 4 bytes leave no room for the file check.
  if (image.size() < kFileCheckBytes) return ChecksumLoad::kTooShort;
  const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
  uint32_t stored = LoadLittleEndian(bytes);
  uint32_t running = 0xFFFFFFFFu;
  Scrambler scrambler;
  // Entries are gathered apart and appended only once the check holds, so a corrupt image leaves
  // `list` as it was.
  std::vector<CrcListNode> loaded;
  CrcEntry entry;
  // Only whole entries are read, so a partial entry at the end is neither loaded nor covered by
  // the check.
  for (size_t offset = kFileCheckBytes; offset + entry.size() <= image.size();
       offset += entry.size()) {
    std::copy_n(bytes + offset, entry.size(), entry.begin());
    // The check runs over the bytes as stored, before descrambling, the same way the writer sums
    // them.
    running = Crc32Update(running, entry.data(), entry.size());
    ScrambleEntry(entry, scrambler);
    // Clamped as in ScrambleEntry, so every loaded name is at most 12 characters long.
    size_t length = std::min<size_t>(entry[0], kNameBytes);
    CrcListNode node;
    node.name.assign(reinterpret_cast<const char*>(entry.data() + 1), length);
    node.crc = LoadLittleEndian(entry.data() + kCrcOffset);
    loaded.push_back(std::move(node));
  }
  // The stored value is the complement of the running CRC.
  if (~running != stored) return ChecksumLoad::kCorrupt;
  list.nodes.insert(list.nodes.end(), loaded.begin(), loaded.end());
  return ChecksumLoad::kLoaded;
}

void LoadChecksumFile(Reporter& r, ChecksumList& list, bool& verifyCrc,
                      const std::vector<std::string>& lastPlaces) {
  std::string path;
  if (!FindChecksumFile(lastPlaces, &path)) {
    ReportError(r, "Unable to locate VELM.CRC - CRC validation disabled.", true);
    verifyCrc = false;
    return;
  }
  switch (ParseChecksumFile(ReadWholeFile(path), list)) {
    case ChecksumLoad::kLoaded:
      return;
    case ChecksumLoad::kTooShort:
      // A too-short file raises a run-time error naming the path, and a corrupt one ends the run
      // through ReportFatal; neither case returns, and neither touches `list`.
      VELM_RUN_ERROR(kDosReadError, "reading " + path + ": shorter than its 4-byte file check");
    case ChecksumLoad::kCorrupt:
      ReportFatal(r, "The CRC data file is corrupt", ExitCode::cannotWork);
  }
}

int ComputeFileCrc32(const std::string& path, uint32_t* crc) {
  File file;
  int error = file.Open(path, File::Mode::kRead);
  // An open failure is returned as its error number, while a read failure later on raises instead.
  if (error != 0) return error;
  std::vector<char> block(kReadBlock);
  uint32_t running = 0xFFFFFFFFu;
  for (;;) {
    long got = file.Read(block.data(), block.size());
    if (got < 0) VELM_RUN_ERROR(static_cast<int>(-got), "reading " + path);
    if (got == 0) break;
    running = Crc32Update(running, block.data(), static_cast<size_t>(got));
  }
  *crc = ~running;
  return 0;
}

bool FileCrc32(const std::string& path, uint32_t* crc) { return ComputeFileCrc32(path, crc) == 0; }

namespace {

// Takes the last path part, upper-cased and cut to 12 characters like a stored name, so
// "bin/Lha.exe" gives "LHA.EXE".
std::string EntryKey(const std::string& path) {
  return UpperCase(FileNamePart(path)).substr(0, kNameBytes);
}

}  // namespace

bool IsListed(const ChecksumList& list, const std::string& path) {
  const std::string key = EntryKey(path);
  return std::any_of(list.nodes.begin(), list.nodes.end(),
                     [&](const CrcListNode& n) { return n.name == key; });
}

bool TestProgramCrc(ChecksumList& list, const std::string& path) {
  const std::string key = EntryKey(path);
  // When names are duplicated, only the first entry is used.
  auto node = std::find_if(list.nodes.begin(), list.nodes.end(),
                           [&](const CrcListNode& n) { return n.name == key; });
  // A program that is not listed is always allowed.
  if (node == list.nodes.end()) return true;
  // A pass belongs to the file read, never to its name: another file of that
  // name, or this one changed, is read again.
  FileIdentity before;
  // The identity is taken before the read so that a change during the read shows up as a mismatch
  // below; a file whose identity cannot be read fails.
  if (GetFileIdentity(path, &before, LinkEnd::target) != 0) return false;
  if (std::any_of(node->passed.begin(), node->passed.end(), [&](const PassedFile& file) {
        return file.path == path && file.identity == before;
      })) {
    return true;
  }
  uint32_t crc = 0;
  // A listed program that cannot be read cannot be shown to be the recorded one.
  if (!FileCrc32(path, &crc) || crc != node->crc) return false;
  // One changed while it was read is read again when it is asked for next.
  FileIdentity after;
  if (GetFileIdentity(path, &after, LinkEnd::target) == 0 && after == before) {
    node->passed.push_back({path, before});
  }
  return true;
}
