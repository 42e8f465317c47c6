#pragma once

#include <string>

/// Deletes everything below the directory `path`, which stays. Symbolic links
/// are deleted, never followed; a directory its owner cannot enter or list is
/// given owner read, write and search permission first. Each directory is
/// reached from its parent's descriptor, so a tree deeper than the longest
/// path the system takes is cleared too. Returns 0, or the DOS error number
/// with `failed` set to the path (below `path`) of what could not go.
int ClearTree(const std::string& path, std::string* failed);
