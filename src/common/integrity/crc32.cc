#include "common/integrity/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

// The update goes through zlib's braided CRC, the fastest at hand
// (crc32_bench). zlib keeps the value complemented between calls; ours is
// not, hence the complements on both sides.
uint32_t Crc32Update(uint32_t value, const void* data, size_t size) {
  const auto* p = static_cast<const Bytef*>(data);
  uLong running = ~value & 0xFFFFFFFFu;
  while (size > 0) {
    size_t piece = std::min<size_t>(size, std::numeric_limits<uInt>::max());
    running = crc32(running, p, static_cast<uInt>(piece));
    p += piece;
    size -= piece;
  }
  return ~static_cast<uint32_t>(running);
}
