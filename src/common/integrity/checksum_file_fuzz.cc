// libFuzzer target: any VELM.CRC image is either rejected or loaded whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/integrity/checksum_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string image(reinterpret_cast<const char*>(data), size);
  ChecksumList list;
  ChecksumLoad result = ParseChecksumFile(image, list);
  // A loaded image must give one node per whole 17-byte entry after the 4-byte check. A rejected
  // one must leave the list empty, and kTooShort must occur exactly when the image is under 4
  // bytes.
  bool consistent = result == ChecksumLoad::kLoaded
                        ? list.nodes.size() == (size - 4) / 17
                        : list.nodes.empty() && (result == ChecksumLoad::kTooShort) == (size < 4);
  // The name clamp must keep every name within 12 characters.
  for (const CrcListNode& node : list.nodes) consistent = consistent && node.name.size() <= 12;
  if (!consistent) std::abort();
  return 0;
}
