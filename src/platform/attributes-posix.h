#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

/// DOS attribute byte of the entry `path` (whose own name is `name`), given
/// its lstat result: read-only from the owner write bit, hidden for dot
/// names, hidden/system/archive from the "user.DOSATTRIB" xattr when present.
/// A symbolic link reads as a system file, so that nothing walks through it.
uint8_t AttributesFromStat(const std::string& path, const std::string& name, const struct stat& st);

/// The DOS packed stamp of a modification time.
uint32_t StampFromStat(const struct stat& st);
