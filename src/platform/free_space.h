#pragma once

#include <cstdint>
#include <string>

/// Bytes that this process may still write on the file system holding
/// `path`; -1 when that cannot be read.
int64_t FreeBytes(const std::string& path);
