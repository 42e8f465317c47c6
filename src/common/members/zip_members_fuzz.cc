// libFuzzer target: any bytes are listed, or refused as corrupt or unknown,
// and the ZIP reader never reads outside them (the sanitizers watch).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/members/memory_source.h"
#include "common/members/read_members.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  MemorySource source(bytes);
  MemberList list;
  std::string error;
  const ListStatus status = ReadMembers(source, 0, list, error);
  if (status != ListStatus::ok && error.empty()) std::abort();
  for (const Member& m : list.members) {
    if (m.kind == MemberKind::directory && (m.size != 0 || m.crc32)) std::abort();
  }
  return 0;
}
