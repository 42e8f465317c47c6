#pragma once

#include <cstddef>
#include <cstdint>

/// Folds `size` bytes into the running CRC-16 of ARC archives (reflected
/// 8005h, that is A001h, starting at 0, not complemented).
uint16_t Crc16Update(uint16_t value, const void* data, size_t size);
