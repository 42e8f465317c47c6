#include "common/members/arj_members.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "common/members/header_bytes.h"

namespace {

constexpr uint8_t kId[2] = {0x60, 0xEA};
/// ARJ never writes a longer basic header; a larger size marks a false start.
constexpr size_t kMaxBasicHeader = 2600;
/// The fixed fields of a basic header, up to the chapter bytes.
constexpr size_t kFixedFields = 30;
/// How far into a self-extracting archive its main header is looked for:
/// DOS and Windows stubs are well below this.
constexpr uint64_t kStubReach = uint64_t{1} << 20;

constexpr uint8_t kVolumeFlag = 0x04;   ///< continues in the next volume
constexpr uint8_t kExtFileFlag = 0x08;  ///< continues a member of the previous volume
constexpr uint8_t kPathSymFlag = 0x10;  ///< "\" already turned into "/"

enum HostOs : uint8_t { kMsDos = 0, kUnix = 2, kOs2 = 5, kNext = 8, kWin95 = 10, kWin32 = 11 };

enum FileType : uint8_t {
  kBinary = 0,
  kText = 1,
  kMainHeader = 2,
  kDirectory = 3,
  kVolumeLabel = 4,
  kChapterLabel = 5,
  kUnixSpecial = 6,
};

/// What a UNIX special file is, in the top bits of its description's length byte.
enum SpecialKind : uint8_t {
  kFifo = 0,
  kHardLink = 1,
  kSymLink = 2,
  kBlockDevice = 3,
  kCharDevice = 4
};

std::string At(uint64_t offset) { return " at offset " + std::to_string(offset); }

uint32_t Crc32(const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), data, static_cast<uInt>(size)));
}

/// One header as stored: the basic header and what follows it up to the data.
struct Header {
  uint64_t offset = 0;           ///< of the header id
  std::vector<uint8_t> basic;    ///< from first_hdr_size to the comment's terminator
  std::vector<uint8_t> special;  ///< the UNIX special file description ("U" extended header)
  uint64_t end = 0;              ///< past the basic header, or the extended headers once read
};

enum class Read { header, end, bad };

/// Reads the basic header at `offset` and checks its CRC.
Read ReadBasic(ByteSource& source, uint64_t offset, Header& header, std::string& error) {
  uint8_t start[4];
  if (!ReadFully(source, offset, start, sizeof start)) {
    error = "archive ends inside a header" + At(offset);
    return Read::bad;
  }
  if (start[0] != kId[0] || start[1] != kId[1]) {
    error = "no ARJ header" + At(offset);
    return Read::bad;
  }
  const size_t size = Le16(start + 2);
  header.offset = offset;
  if (size == 0) return Read::end;
  // The fixed fields and the terminators of the name and the comment.
  if (size < kFixedFields + 2 || size > kMaxBasicHeader) {
    error = "header size " + std::to_string(size) + " outside 32..2600" + At(offset);
    return Read::bad;
  }
  header.basic.resize(size + 4);
  if (!ReadFully(source, offset + 4, header.basic.data(), size + 4)) {
    error = "archive ends inside a header" + At(offset);
    return Read::bad;
  }
  if (Crc32(header.basic.data(), size) != Le32(header.basic.data() + size)) {
    error = "header CRC mismatch" + At(offset);
    return Read::bad;
  }
  header.basic.resize(size);
  header.end = offset + 4 + size + 4;
  return Read::header;
}

/// Reads the extended headers after a basic header, each with its CRC; keeps
/// the UNIX special file description, skips the others.
bool ReadExtended(ByteSource& source, Header& header, std::string& error) {
  for (;;) {
    uint8_t sizeBytes[2];
    if (!ReadFully(source, header.end, sizeBytes, sizeof sizeBytes)) {
      error = "archive ends inside an extended header" + At(header.end);
      return false;
    }
    const size_t size = Le16(sizeBytes);
    const uint64_t start = header.end;
    header.end += 2;
    if (size == 0) return true;
    std::vector<uint8_t> data(size + 4);
    if (!ReadFully(source, header.end, data.data(), data.size())) {
      error = "archive ends inside an extended header" + At(start);
      return false;
    }
    if (Crc32(data.data(), size) != Le32(data.data() + size)) {
      error = "extended header CRC mismatch" + At(start);
      return false;
    }
    data.resize(size);
    if (data[0] == 'U' && header.special.empty()) header.special = std::move(data);
    header.end += size + 4;
  }
}

/// Finds the main header: at the start of a plain archive, after the stub of a
/// self-extracting one. A candidate counts only with a valid CRC.
bool FindMainHeader(ByteSource& source, Header& header, std::string& error) {
  const uint64_t reach = std::min(source.Size(), kStubReach);
  std::vector<uint8_t> prefix(reach);
  if (!ReadFully(source, 0, prefix.data(), prefix.size())) {
    error = "cannot read the first " + std::to_string(reach) + " bytes";
    return false;
  }
  for (size_t at = 0; at + 4 + kFixedFields <= prefix.size(); ++at) {
    const void* found = std::memchr(prefix.data() + at, kId[0], prefix.size() - at);
    if (found == nullptr) break;
    at = static_cast<size_t>(static_cast<const uint8_t*>(found) - prefix.data());
    if (at + 4 + kFixedFields > prefix.size()) break;
    const uint8_t* p = prefix.data() + at;
    // Cheap tests first: a stub is full of 0x60 bytes.
    if (p[1] != kId[1] || p[4] < kFixedFields || p[4 + 6] != kMainHeader) continue;
    std::string ignored;
    if (ReadBasic(source, at, header, ignored) == Read::header) return true;
  }
  error = reach == 0 ? "empty file"
                     : "no ARJ main header in the first " + std::to_string(reach) + " bytes";
  return false;
}

bool IsUnixHost(uint8_t host) { return host == kUnix || host == kNext; }
bool IsDosHost(uint8_t host) {
  return host == kMsDos || host == kOs2 || host == kWin95 || host == kWin32;
}

/// The stored name as a member path: "/" between levels, nothing leading or trailing.
std::string MemberPath(std::string name, bool dosSeparators) {
  if (dosSeparators) std::replace(name.begin(), name.end(), '\\', '/');
  size_t start = 0;
  for (;;) {
    if (name.compare(start, 1, "/") == 0) {
      start += 1;
    } else if (name.compare(start, 2, "./") == 0) {
      start += 2;
    } else {
      break;
    }
  }
  name.erase(0, start);
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

/// The name and the target bytes of a UNIX special file description.
bool ParseSpecial(const std::vector<uint8_t>& special, SpecialKind& kind, std::string& target) {
  if (special.size() < 3) return false;
  kind = static_cast<SpecialKind>(special[2] >> 5);
  size_t length = special[2] & 0x1F;
  size_t start = 3;
  if (length == 0x1F) {
    if (special.size() < 5) return false;
    length = Le16(special.data() + 3);
    start = 5;
  }
  if (special.size() - start < length) return false;
  target.assign(special.begin() + static_cast<ptrdiff_t>(start),
                special.begin() + static_cast<ptrdiff_t>(start + length));
  return true;
}

enum class Parsed { member, skipped, corrupt, chapters, volumes };

/// Turns one local file header into a member.
/// `files` maps the paths of the files listed so far to their entries, for hard links.
Parsed ParseLocal(const Header& header, const MemberList& list,
                  const std::unordered_map<std::string, size_t>& files, Member& member,
                  std::string& error) {
  const std::vector<uint8_t>& b = header.basic;
  const size_t first = b.empty() ? 0 : b[0];
  if (first < kFixedFields || first > b.size()) {
    error = "first header size " + std::to_string(first) + " does not fit" + At(header.offset);
    return Parsed::corrupt;
  }
  const auto nameEnd = std::find(b.begin() + static_cast<ptrdiff_t>(first), b.end(), 0);
  if (nameEnd == b.end()) {
    error = "name without terminator" + At(header.offset);
    return Parsed::corrupt;
  }
  if (std::find(nameEnd + 1, b.end(), 0) == b.end()) {
    error = "comment without terminator" + At(header.offset);
    return Parsed::corrupt;
  }
  const uint8_t host = b[3];
  const uint8_t flags = b[4];
  const uint8_t method = b[5];
  const uint8_t type = b[6];
  const std::string stored(b.begin() + static_cast<ptrdiff_t>(first), nameEnd);
  if (method > 4 && method != 8 && method != 9) {
    error = "unknown method " + std::to_string(method) + " of " + stored + At(header.offset);
    return Parsed::corrupt;
  }
  if (type == kVolumeLabel) return Parsed::skipped;
  if (type == kChapterLabel) {
    error = "chapter archive (chapter label" + At(header.offset) + ")";
    return Parsed::chapters;
  }
  if (type == kMainHeader || type > kUnixSpecial) {
    error = "unknown file type " + std::to_string(type) + " of " + stored + At(header.offset);
    return Parsed::corrupt;
  }
  if (flags & (kVolumeFlag | kExtFileFlag)) {
    error = "member " + stored + " is split across volumes" + At(header.offset);
    return Parsed::volumes;
  }
  member = Member{};
  member.path = MemberPath(stored, IsDosHost(host) && !(flags & kPathSymFlag));
  if (member.path.empty()) {
    error = "empty name" + At(header.offset);
    return Parsed::corrupt;
  }
  const uint32_t stamp = Le32(&b[8]);
  const uint16_t mode = Le16(&b[26]);
  if (IsUnixHost(host)) {
    member.time.kind = MemberTime::Kind::unix;
    member.time.unixSeconds = stamp;
    member.mode = mode & 07777;
  } else {
    member.time.kind = MemberTime::Kind::dos;
    member.time.dos = stamp;
    if (IsDosHost(host)) member.dosAttributes = static_cast<uint8_t>(mode);
  }
  if (type == kDirectory) {
    member.kind = MemberKind::directory;
    return Parsed::member;
  }
  if (type == kUnixSpecial) {
    SpecialKind kind{};
    std::string target;
    if (!ParseSpecial(header.special, kind, target)) {
      error = "special file " + stored + " without a valid description" + At(header.offset);
      return Parsed::corrupt;
    }
    if (kind == kSymLink) {
      member.kind = MemberKind::link;
      member.size = target.size();
    } else if (kind == kHardLink) {
      // Unpacked as the file it links to: the same size and content.
      const auto same = files.find(MemberPath(target, false));
      if (same == files.end()) {
        error = "hard link " + stored + " to " + target + ", which no earlier file is" +
                At(header.offset);
        return Parsed::corrupt;
      }
      member.size = list.members[same->second].size;
      member.crc32 = list.members[same->second].crc32;
    } else if (kind == kFifo || kind == kBlockDevice || kind == kCharDevice) {
      member.kind = MemberKind::special;
    } else {
      error =
          "unknown special file kind " + std::to_string(kind) + " of " + stored + At(header.offset);
      return Parsed::corrupt;
    }
    return Parsed::member;
  }
  member.size = Le32(&b[16]);
  if (method != 8) member.crc32 = Le32(&b[20]);
  return Parsed::member;
}

}  // namespace

ListStatus ReadArjMembers(ByteSource& source, MemberList& list, std::string& error) {
  Header main;
  if (!FindMainHeader(source, main, error)) return ListStatus::corrupt;
  const std::vector<uint8_t>& b = main.basic;
  if (b[0] > b.size() || std::find(b.begin() + b[0], b.end(), 0) == b.end()) {
    error = "main header without archive name" + At(main.offset);
    return ListStatus::corrupt;
  }
  if (b[4] & kVolumeFlag) {
    error = "volume of a multi-volume archive" + At(main.offset);
    return ListStatus::volumes;
  }
  if (b[29] != 0) {
    error = "chapter archive" + At(main.offset);
    return ListStatus::chapters;
  }
  if (!ReadExtended(source, main, error)) return ListStatus::corrupt;
  std::unordered_map<std::string, size_t> files;
  // Every header takes at least its id and size: the loop ends at the file's end.
  for (uint64_t position = main.end;;) {
    Header header;
    const Read read = ReadBasic(source, position, header, error);
    if (read == Read::bad) return ListStatus::corrupt;
    if (read == Read::end) return ListStatus::ok;
    if (!ReadExtended(source, header, error)) return ListStatus::corrupt;
    const uint64_t packed = Le32(&header.basic[12]);
    if (packed > source.Size() - header.end) {
      error = "member data runs past the end of the archive" + At(header.offset);
      return ListStatus::corrupt;
    }
    Member member;
    switch (ParseLocal(header, list, files, member, error)) {
      case Parsed::member:
        if (member.kind == MemberKind::file) files[member.path] = list.members.size();
        list.members.push_back(std::move(member));
        break;
      case Parsed::skipped:
        break;
      case Parsed::corrupt:
        return ListStatus::corrupt;
      case Parsed::chapters:
        return ListStatus::chapters;
      case Parsed::volumes:
        return ListStatus::volumes;
    }
    position = header.end + packed;
  }
}
