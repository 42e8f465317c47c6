#pragma once

#include <string>
#include <string_view>

/// Puts `contents` at `path` in one step: written to a fresh file made beside
/// it (a new name, never an existing file and never through a link), then
/// renamed over `path`, so that a reader sees the old file or the whole new
/// one. Only a regular file is replaced: a device, a pipe, a directory or a
/// symbolic link at `path` is refused and left as it is. False with `error`
/// saying what failed on which file.
[[nodiscard]] bool WriteWholeFile(const std::string& path, std::string_view contents,
                                  std::string* error);
