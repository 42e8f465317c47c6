#pragma once

#include <cstdint>

/// Memory the host could give a child, in bytes (MemAvailable); 0 when it
/// cannot be read. Shown for every candidate, so read at most once a second.
uint64_t AvailableMemoryBytes();
