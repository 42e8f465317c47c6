/*
 * Chooses a member reader from the bytes where an archive starts, never from its name.
 * OffsetSource gives readers a view in which that start is offset 0. FormatAt routes ZIP, ARJ and
 * ARC to their own readers; everything else, 7Z and LZH included, goes to libarchive after one try
 * at a ZIP behind an executable stub.
 */
#include "common/members/read_members.h"

#include <algorithm>
#include <utility>

#include "common/members/arc_members.h"
#include "common/members/arj_members.h"
#include "common/members/libarchive_members.h"
#include "common/members/zip_members.h"

namespace {

// The archive as it starts after a self-extracting stub.
class OffsetSource : public ByteSource {
 public:
  // Clamping the offset to the size keeps Size from wrapping: offset 150 on a 100-byte source
  // gives an empty view.
  OffsetSource(ByteSource& source, uint64_t offset)
      : source_(source), offset_(std::min(offset, source.Size())) {}
  uint64_t Size() const override { return source_.Size() - offset_; }
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    // A read starting at or past the view's end gives 0; any other read is passed on, shifted by
    // offset_.
    if (offset >= Size()) return 0;
    return source_.ReadAt(offset_ + offset, buffer, count);
  }

 private:
  ByteSource& source_;
  const uint64_t offset_;
};

constexpr uint8_t kArcMark = 0x1A;

// A source shorter than 2 bytes is never taken as an executable.
bool IsExecutable(ByteSource& source) {
  char head[2] = {};
  return source.ReadAt(0, head, sizeof head) == 2 && head[0] == 'M' && head[1] == 'Z';
}
constexpr uint8_t kLastArcMethod = 11;
constexpr uint8_t kSevenZipMark[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

}  // namespace

// ASCII letters are upper-cased before comparing, so "lha", "Lzh" and "LZH" all give lzh; an empty
// or unknown type gives other.
ListedFormat FormatOfType(const std::string& type) {
  static constexpr std::pair<const char*, ListedFormat> kTypes[] = {
      {"ZIP", ListedFormat::zip}, {"ARJ", ListedFormat::arj},      {"ARC", ListedFormat::arc},
      {"7Z", ListedFormat::sevenZip}, {"LZH", ListedFormat::lzh}, {"LHA", ListedFormat::lzh},
  };
  std::string upper = type;
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  for (const auto& [name, format] : kTypes) {
    if (upper == name) return format;
  }
  return ListedFormat::other;
}

// Each test first checks how many bytes were read, so a short source never matches on the zeroed
// rest of head. ZIP matches a local header or an empty archive's end record; ARC needs its mark
// and then a method byte of at most 11.
ListedFormat FormatAt(ByteSource& source, uint64_t offset) {
  uint8_t head[7] = {};
  const size_t got = source.ReadAt(offset, head, sizeof head);
  if (got >= 4 && head[0] == 'P' && head[1] == 'K' &&
      ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6))) {
    return ListedFormat::zip;
  }
  if (got >= 2 && head[0] == 0x60 && head[1] == 0xEA) return ListedFormat::arj;
  if (got >= 2 && head[0] == kArcMark && head[1] <= kLastArcMethod) return ListedFormat::arc;
  if (got >= 6 && std::equal(head, head + 6, kSevenZipMark)) return ListedFormat::sevenZip;
  // A header's size and checksum, then its method: "-lh5-", "-lz4-"...
  if (got >= 7 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') &&
      head[6] == '-') {
    return ListedFormat::lzh;
  }
  return ListedFormat::other;
}

ListStatus ReadMembers(ByteSource& source, uint64_t offset, MemberList& list, std::string& error,
                       ContentCheck content) {
  OffsetSource archive(source, offset);
  // An offset at or past the end also lands here, because OffsetSource clamps it.
  if (archive.Size() == 0) {
    error = "an empty file";
    return ListStatus::unsupported;
  }
  switch (FormatAt(source, offset)) {
    case ListedFormat::zip:
      // It starts as a ZIP: one whose end cannot be found is damaged.
      if (const ListStatus status = ReadZipMembers(archive, list, error);
          status != ListStatus::unsupported) {
        return status;
      }
      // A source that starts like a ZIP but has no end record is damaged, not unknown.
      return ListStatus::corrupt;
    case ListedFormat::arj:
      return ReadArjMembers(archive, list, error);
    case ListedFormat::arc:
      return ReadArcMembers(archive, list, error);
    case ListedFormat::sevenZip:
    case ListedFormat::lzh:
    case ListedFormat::other:
      break;
  }
  // A ZIP behind an executable stub that the SFX= lines did not place is
  // still found from its end.
  if (offset == 0 && IsExecutable(source)) {
    MemberList zip;
    std::string zipError;
    if (ReadZipMembers(source, zip, zipError) == ListStatus::ok) {
      list = std::move(zip);
      return ListStatus::ok;
    }
  }
  return ReadLibarchiveMembers(archive, list, error, content);
}
