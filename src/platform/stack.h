#pragma once

#include <cstddef>

/// Bytes left on the calling thread's stack below the current frame; a large
/// figure when the system does not tell.
size_t StackRoom();
