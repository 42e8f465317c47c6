#pragma once

#include <cstddef>
#include <cstdint>

/// Folds `size` bytes into the running CRC-32 value (reflected 04C11DB7h).
/// Callers start with FFFFFFFFh and complement at the end.
uint32_t Crc32Update(uint32_t value, const void* data, size_t size);
