#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// One directory entry as a DOS directory search returns it.
struct DirEntry {
  std::string name;        ///< the entry's name, no directory part
  uint8_t attributes = 0;  ///< DOS attribute byte (files.h)
  uint32_t stamp = 0;      ///< DOS packed date and time
  uint64_t size = 0;       ///< size in bytes; 0 for directories
};

/// DOS wildcard match over the whole name, case-blind for ASCII letters:
/// "*" any run, "?" one character, "*.*" every name, a trailing ".*" also
/// matches a name without an extension.
bool WildcardMatch(std::string_view pattern, std::string_view name);

/// Find-first/find-next over one directory: the entries of the directory part
/// of `pathPattern` (the current directory when it has none) whose names match
/// its file part, in byte order of the names. Normal and archive entries are
/// always returned; hidden, system and directory entries only when their bits
/// are in `allowed`. "." and ".." are never returned. The directory is listed
/// once per call. For look-ups: a directory that cannot be listed gives none.
std::vector<DirEntry> FindEntries(const std::string& pathPattern, uint8_t allowed);
/// FindEntries for a tree that must be seen whole (velm's own work
/// subdirectory): a directory that cannot be listed, or an entry in it that
/// cannot be examined, is a run-time error naming the directory.
std::vector<DirEntry> ListEntries(const std::string& pathPattern, uint8_t allowed);
/// FindEntries that tells a directory that cannot be listed (no permission,
/// a path too long, gone) from an empty one: returns 0 or the DOS error number.
[[nodiscard]] int SearchDirectory(const std::string& pathPattern, uint8_t allowed,
                                  std::vector<DirEntry>* entries);

/// The first entry that FindEntries(pathPattern, all kinds) gives, if any.
bool FindFirstEntry(const std::string& pathPattern, DirEntry* entry);
