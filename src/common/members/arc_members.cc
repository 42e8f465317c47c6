#include "common/members/arc_members.h"

#include <algorithm>

#include "common/members/header_bytes.h"

namespace {

constexpr uint8_t kMark = 0x1A;
constexpr uint8_t kEnd = 0;
/// Method 1, the oldest form of stored, has no original-size field.
constexpr uint8_t kOldStored = 1;
/// Squashed: the last method an ARC 5 or PKARC archive holds.
constexpr uint8_t kLastMethod = 9;
constexpr size_t kNameField = 13;
constexpr size_t kHeader = 29;
constexpr size_t kOldHeader = 25;
/// The jump instruction before a self-unpacking archive's first header.
constexpr uint64_t kJump = 3;

std::string At(uint64_t offset) { return " at offset " + std::to_string(offset); }

/// Where the first header is: at the start, or after a jump.
bool FindStart(ByteSource& source, uint64_t& start) {
  uint8_t head[kJump + 2] = {};
  const size_t n = source.ReadAt(0, head, sizeof head);
  for (uint64_t at : {uint64_t{0}, kJump}) {
    if (at + 2 <= n && head[at] == kMark && head[at + 1] <= kLastMethod) {
      start = at;
      return true;
    }
  }
  return false;
}

}  // namespace

ListStatus ReadArcMembers(ByteSource& source, MemberList& list, std::string& error) {
  uint64_t position = 0;
  if (!FindStart(source, position)) {
    error = "no ARC header at offset 0";
    return ListStatus::corrupt;
  }
  // Every entry takes at least its header: the loop ends at the file's end.
  for (;;) {
    uint8_t h[kHeader];
    if (!ReadFully(source, position, h, 2)) {
      error = "archive ends without its end mark" + At(position);
      return ListStatus::corrupt;
    }
    if (h[0] != kMark) {
      error = "no ARC header" + At(position);
      return ListStatus::corrupt;
    }
    const uint8_t method = h[1];
    if (method == kEnd) return ListStatus::ok;
    if (method > kLastMethod) {
      error = "unknown method " + std::to_string(method) + At(position);
      return ListStatus::corrupt;
    }
    const size_t length = method == kOldStored ? kOldHeader : kHeader;
    if (!ReadFully(source, position, h, length)) {
      error = "archive ends inside a header" + At(position);
      return ListStatus::corrupt;
    }
    const uint8_t* name = h + 2;
    const uint8_t* nameEnd = std::find(name, name + kNameField, 0);
    if (nameEnd == name + kNameField) {
      error = "name without terminator" + At(position);
      return ListStatus::corrupt;
    }
    if (nameEnd == name) {
      error = "empty name" + At(position);
      return ListStatus::corrupt;
    }
    // ARC holds one flat directory: a separator in a name is no ARC's doing.
    if (std::find_if(name, nameEnd, [](uint8_t c) { return c == '/' || c == '\\'; }) != nameEnd) {
      error = "name with a path separator" + At(position);
      return ListStatus::corrupt;
    }
    const uint32_t packed = Le32(h + 15);
    const uint64_t data = position + length;
    if (packed > source.Size() - data) {
      error = "member data runs past the end of the archive" + At(position);
      return ListStatus::corrupt;
    }
    Member member;
    member.path.assign(name, nameEnd);
    member.time.kind = MemberTime::Kind::dos;
    member.time.dos = static_cast<uint32_t>(Le16(h + 19)) << 16 | Le16(h + 21);
    member.crc16 = Le16(h + 23);
    member.size = method == kOldStored ? packed : Le32(h + 25);
    list.members.push_back(std::move(member));
    position = data + packed;
  }
}
