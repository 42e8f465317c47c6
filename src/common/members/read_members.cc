#include "common/members/read_members.h"

#include <algorithm>

#include "common/members/arc_members.h"
#include "common/members/arj_members.h"
#include "common/members/libarchive_members.h"
#include "common/members/zip_members.h"

namespace {

// The archive as it starts after a self-extracting stub.
class OffsetSource : public ByteSource {
 public:
  OffsetSource(ByteSource& source, uint64_t offset)
      : source_(source), offset_(std::min(offset, source.Size())) {}
  uint64_t Size() const override { return source_.Size() - offset_; }
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= Size()) return 0;
    return source_.ReadAt(offset_ + offset, buffer, count);
  }

 private:
  ByteSource& source_;
  const uint64_t offset_;
};

constexpr uint8_t kArcMark = 0x1A;

bool IsExecutable(ByteSource& source) {
  char head[2] = {};
  return source.ReadAt(0, head, sizeof head) == 2 && head[0] == 'M' && head[1] == 'Z';
}
constexpr uint8_t kLastArcMethod = 11;

}  // namespace

ListedFormat FormatAt(ByteSource& source, uint64_t offset) {
  uint8_t head[4] = {};
  const size_t got = source.ReadAt(offset, head, sizeof head);
  if (got >= 4 && head[0] == 'P' && head[1] == 'K' &&
      ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6))) {
    return ListedFormat::zip;
  }
  if (got >= 2 && head[0] == 0x60 && head[1] == 0xEA) return ListedFormat::arj;
  if (got >= 2 && head[0] == kArcMark && head[1] <= kLastArcMethod) return ListedFormat::arc;
  return ListedFormat::other;
}

ListStatus ReadMembers(ByteSource& source, uint64_t offset, MemberList& list, std::string& error) {
  OffsetSource archive(source, offset);
  if (archive.Size() == 0) {
    error = "an empty file";
    return ListStatus::unsupported;
  }
  switch (FormatAt(source, offset)) {
    case ListedFormat::zip:
      return ReadZipMembers(archive, list, error);
    case ListedFormat::arj:
      return ReadArjMembers(archive, list, error);
    case ListedFormat::arc:
      return ReadArcMembers(archive, list, error);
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
  return ReadLibarchiveMembers(archive, list, error);
}
