// libFuzzer target: any bytes are listed as an ARJ archive or refused with a
// reason; the reader never reads past them (AddressSanitizer sees to that).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/members/arj_members.h"
#include "common/members/memory_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource source(std::string_view(reinterpret_cast<const char*>(data), size));
  MemberList list;
  std::string error;
  const ListStatus status = ReadArjMembers(source, list, error);
  bool consistent = (status == ListStatus::ok) == error.empty();
  for (const Member& m : list.members) {
    consistent = consistent && !m.path.empty() && m.path.front() != '/' && m.path.back() != '/';
    consistent = consistent && (!m.mode || *m.mode <= 07777);
  }
  if (!consistent) std::abort();
  return 0;
}
