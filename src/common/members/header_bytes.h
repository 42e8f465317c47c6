#pragma once

// Small helpers for the header readers: every read is bounded by what the
// source gave, and numbers are little-endian whatever the host.

#include <cstddef>
#include <cstdint>

#include "platform/byte_source.h"

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

/// Whether all `count` bytes at `offset` could be read.
[[nodiscard]] inline bool ReadFully(ByteSource& source, uint64_t offset, void* buffer,
                                    size_t count) {
  return source.ReadAt(offset, buffer, count) == count;
}
