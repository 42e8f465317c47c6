/*
 * Lists a ZIP from its central directory alone. FindEnd locates the end record near the file's
 * end, and a Zip64 locator just before it can replace the count and the directory size. The whole
 * directory is then read into memory and walked entry by entry. Each entry's host byte decides
 * whether its external attributes are read as Unix mode bits or as DOS attributes. Extra fields
 * can replace the stored sizes (Zip64) and the DOS date (a Unix time). Offsets are computed back
 * from the end, so a stub in front shifts nothing.
 */
#include "common/members/zip_members.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLongestComment = 0xFFFF;
// A central directory larger than this is not believed: it would be read whole.
constexpr uint64_t kLargestDirectory = 1ull << 30;
constexpr uint8_t kHostDos = 0;
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kHostNtfs = 11;
constexpr uint8_t kHostVfat = 14;
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixDirectory = 0040000;
constexpr uint32_t kUnixLink = 0120000;
constexpr uint8_t kDosDirectory = 0x10;
constexpr int64_t kFiletimeTicksPerSecond = 10000000;
constexpr int64_t kFiletimeUnixEpoch = 11644473600LL;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

bool ReadExactly(ByteSource& source, uint64_t offset, void* buffer, size_t count) {
  return source.ReadAt(offset, buffer, count) == count;
}

// Where the end record starts; npos when there is none.
uint64_t FindEnd(ByteSource& source, std::vector<uint8_t>& tail) {
  // Only the last 22 + 65535 bytes can hold the record, since the comment length is 16 bits. The
  // scan runs backward from the last place a whole record fits, so on a 1000-byte file it tries
  // 978 down to 0 and the latest signature wins.
  const uint64_t size = source.Size();
  if (size < kEndSize) return UINT64_MAX;
  const uint64_t span = std::min<uint64_t>(size, kEndSize + kLongestComment);
  tail.resize(span);
  if (!ReadExactly(source, size - span, tail.data(), span)) return UINT64_MAX;
  for (size_t at = span - kEndSize + 1; at-- > 0;) {
    if (Le32(&tail[at]) == kEndSignature) return size - span + at;
  }
  return UINT64_MAX;
}

// The Unix time an extra field gives ("UT" or NTFS), if any.
bool ExtraTime(const uint8_t* extra, size_t length, int64_t* seconds) {
  // Walks the extra fields, each an id and a length followed by data; a field running past length
  // ends the walk with no time.
  size_t at = 0;
  while (at + 4 <= length) {
    const uint16_t id = Le16(extra + at);
    const size_t size = Le16(extra + at + 2);
    const uint8_t* data = extra + at + 4;
    if (at + 4 + size > length) return false;
    // In a "UT" field, flag bit 0 says the modification time follows as 4 bytes.
    if (id == 0x5455 && size >= 5 && (data[0] & 1)) {
      // Unsigned, as unpackers read it: dates after 2038 stay after 2038.
      *seconds = Le32(data + 1);
      return true;
    }
    // An NTFS field has 4 reserved bytes, then attribute tag 1 of at least 24 bytes, whose first 8
    // are the modification FILETIME.
    if (id == 0x000A && size >= 32 && Le16(data + 4) == 1 && Le16(data + 6) >= 24) {
      const int64_t ticks = static_cast<int64_t>(Le64(data + 8));
      *seconds = ticks / kFiletimeTicksPerSecond - kFiletimeUnixEpoch;
      return true;
    }
    at += 4 + size;
  }
  return false;
}

// The sizes a Zip64 extra field gives in place of 0xFFFFFFFF.
void Zip64Sizes(const uint8_t* extra, size_t length, uint64_t* size, uint64_t* packed,
                uint64_t* offset) {
  // Only the values that are 0xFFFFFFFF in the header are present, in the order size, packed,
  // offset, 8 bytes each: if only packed is 0xFFFFFFFF, the field's first 8 bytes are packed.
  size_t at = 0;
  while (at + 4 <= length) {
    const uint16_t id = Le16(extra + at);
    const size_t fieldSize = Le16(extra + at + 2);
    if (at + 4 + fieldSize > length) return;
    if (id == 0x0001) {
      const uint8_t* data = extra + at + 4;
      size_t used = 0;
      for (uint64_t* value : {size, packed, offset}) {
        if (*value != 0xFFFFFFFF) continue;
        if (used + 8 > fieldSize) return;
        *value = Le64(data + used);
        used += 8;
      }
      return;
    }
    at += 4 + fieldSize;
  }
}

}  // namespace

// A missing end record is unsupported, so ReadMembers can try other readers; every later failure
// is corrupt.
ListStatus ReadZipMembers(ByteSource& source, MemberList& list, std::string& error) {
  std::vector<uint8_t> tail;
  const uint64_t end = FindEnd(source, tail);
  if (end == UINT64_MAX) {
    error = "no end of central directory record";
    return ListStatus::unsupported;
  }
  uint8_t record[kEndSize];
  if (!ReadExactly(source, end, record, kEndSize)) {
    error = "the end record is cut short";
    return ListStatus::corrupt;
  }
  // The end record holds the total entry count at 10 and the directory size at 12.
  uint64_t count = Le16(record + 10);
  uint64_t directorySize = Le32(record + 12);
  uint64_t directoryEnd = end;
  uint8_t locator[20];
  // A Zip64 locator is the 20 bytes right before the end record; its 8-byte field at 8 gives where
  // the Zip64 end record should be.
  if (end >= sizeof locator && ReadExactly(source, end - sizeof locator, locator, sizeof locator) &&
      Le32(locator) == kZip64LocatorSignature) {
    uint8_t zip64[56];
    // Where the locator says, or right before it behind a stub that shifts offsets.
    uint64_t at = Le64(locator + 8);
    if (!ReadExactly(source, at, zip64, sizeof zip64) || Le32(zip64) != kZip64EndSignature) {
      // The 56-byte Zip64 end record sits right before the locator when nothing was stored in
      // between.
      at = end - sizeof locator - sizeof zip64;
      if (end < sizeof locator + sizeof zip64 || !ReadExactly(source, at, zip64, sizeof zip64) ||
          Le32(zip64) != kZip64EndSignature) {
        error = "the Zip64 end record is missing";
        return ListStatus::corrupt;
      }
    }
    count = Le64(zip64 + 32);
    directorySize = Le64(zip64 + 40);
    // The Zip64 end record follows the directory, so the directory ends where that record starts.
    directoryEnd = at;
  }
  // Bounding the size by the bytes before the directory's end keeps start from wrapping below 0.
  if (directorySize > directoryEnd || directorySize > kLargestDirectory) {
    error = "the central directory does not fit in the file";
    return ListStatus::corrupt;
  }
  // A stub in front (a self-extracting archive) shifts every offset.
  const uint64_t start = directoryEnd - directorySize;
  std::vector<uint8_t> directory(directorySize);
  if (!ReadExactly(source, start, directory.data(), directory.size())) {
    error = "the central directory is cut short";
    return ListStatus::corrupt;
  }
  size_t at = 0;
  for (uint64_t n = 0; n < count; ++n) {
    // A count larger than the directory holds runs into its end or a missing signature, and is
    // reported as corrupt.
    if (at + kCentralSize > directory.size() || Le32(&directory[at]) != kCentralSignature) {
      error = "central directory entry " + std::to_string(n + 1) + " is damaged";
      return ListStatus::corrupt;
    }
    const uint8_t* h = &directory[at];
    // Byte 5 is the high byte of "version made by", the host system.
    const uint8_t host = h[5];
    const size_t nameLength = Le16(h + 28);
    const size_t extraLength = Le16(h + 30);
    const size_t commentLength = Le16(h + 32);
    // The whole entry, with its name, extra field and comment, must fit before any of it is read.
    if (at + kCentralSize + nameLength + extraLength + commentLength > directory.size()) {
      error = "central directory entry " + std::to_string(n + 1) + " runs past its end";
      return ListStatus::corrupt;
    }
    const uint8_t* name = h + kCentralSize;
    const uint8_t* extra = name + nameLength;
    const uint32_t external = Le32(h + 38);
    Member m;
    m.path.assign(reinterpret_cast<const char*>(name), nameLength);
    uint64_t packed = Le32(h + 20);
    m.size = Le32(h + 24);
    uint64_t offset = Le32(h + 42);
    Zip64Sizes(extra, extraLength, &m.size, &packed, &offset);
    m.crc32 = Le32(h + 16);
    // A Unix host keeps its st_mode bits in the high 16 bits of the external attributes.
    const uint32_t unixMode = external >> 16;
    const bool dosLike = host == kHostDos || host == kHostNtfs || host == kHostVfat;
    // A Unix host with mode 0 gets neither a mode nor attributes.
    if (host == kHostUnix && unixMode != 0) {
      // Some writers store the permission bits without the file type.
      m.mode = unixMode & 07777;
      if ((unixMode & kUnixTypeMask) == kUnixDirectory) m.kind = MemberKind::directory;
      if ((unixMode & kUnixTypeMask) == kUnixLink) m.kind = MemberKind::link;
    } else if (dosLike) {
      m.dosAttributes = static_cast<uint8_t>(external & 0xFF);
      // Some DOS tools wrote "\" between levels; on Unix it is a name's byte.
      std::replace(m.path.begin(), m.path.end(), '\\', '/');
    }
    // The DOS directory bit counts for every host except Unix, including hosts that are neither
    // Unix nor DOS-like.
    if ((external & kDosDirectory) && host != kHostUnix) m.kind = MemberKind::directory;
    // A name ending in "/" is a directory whatever its attributes say; every trailing slash is
    // cut, so "sub//" becomes "sub".
    if (!m.path.empty() && m.path.back() == '/') {
      m.kind = MemberKind::directory;
      while (!m.path.empty() && m.path.back() == '/') m.path.pop_back();
    }
    // Directories report no size or CRC, even when the header stores them.
    if (m.kind == MemberKind::directory) {
      m.size = 0;
      m.crc32.reset();
    }
    int64_t seconds = 0;
    // A Unix time from the extra field wins; otherwise the DOS time and date at 12 are kept as one
    // 32-bit value, 0 included.
    if (ExtraTime(extra, extraLength, &seconds)) {
      m.time = {MemberTime::Kind::unix, 0, seconds};
    } else {
      m.time = {MemberTime::Kind::dos, Le32(h + 12), 0};
    }
    while (m.path.rfind("./", 0) == 0) m.path.erase(0, 2);
    list.members.push_back(std::move(m));
    // Steps over the fixed 46 bytes and the three variable parts to the next entry.
    at += kCentralSize + nameLength + extraLength + commentLength;
  }
  return ListStatus::ok;
}
