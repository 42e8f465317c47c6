// libFuzzer target: any bytes are listed as an ARC archive or refused with a
// reason; the reader never reads past them (AddressSanitizer sees to that).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/members/arc_members.h"
#include "common/members/memory_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource source(std::string_view(reinterpret_cast<const char*>(data), size));
  MemberList list;
  std::string error;
  const ListStatus status = ReadArcMembers(source, list, error);
  bool consistent = (status == ListStatus::ok) == error.empty();
  for (const Member& m : list.members) {
    consistent = consistent && !m.path.empty() && m.path.front() != '/' && m.path.back() != '/';
    consistent = consistent && m.kind == MemberKind::file && m.path.size() <= 12 && !m.mode &&
                 !m.crc32 && m.crc16;
  }
  if (!consistent) std::abort();
  return 0;
}
