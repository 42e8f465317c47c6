#pragma once

#include <string>

/// Whether `path` itself is a symbolic link (never follows it).
bool IsSymbolicLink(const std::string& path);

/// Why the symbolic link at `path` is not followed when velm writes a file by
/// a name the user gave (VELMLOG, VELMJSON, the report page): another user
/// (neither this one nor root) owns it, in a folder that others may write,
/// where anyone could have planted it. Empty when `path` is no such link.
std::string PlantedLink(const std::string& path);

/// Opens `path` as open(2) does with `flags` (and `mode` when it creates
/// the file), except that a planted link (see PlantedLink), at the last name
/// or where a link there leads, is not followed: -1 with errno EACCES, as
/// the kernel's own rule for links in shared folders gives (which is off on
/// some systems and absent on some shared file systems).
int OpenUnplanted(const std::string& path, int flags, int mode);
