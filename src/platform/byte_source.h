#pragma once

#include <cstddef>
#include <cstdint>

/// Random access to an archive's bytes: a file, or memory in tests and fuzzing.
struct ByteSource {
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  /// Reads up to `count` bytes at `offset`; returns how many were read (fewer at the end).
  virtual size_t ReadAt(uint64_t offset, void* buffer, size_t count) = 0;
};
