#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// What a conversion's check compares of a file in the work subdirectory.
struct FileFacts {
  enum class Kind { file, directory, link, other };
  Kind kind = Kind::file;
  uint64_t size = 0;     ///< bytes of a regular file; 0 otherwise
  int64_t modified = 0;  ///< modification time, whole seconds since 1970 UTC
  uint32_t mode = 0;     ///< permission bits (07777)
  /// The inode and its change time: any write, chmod, rename or re-dating
  /// of the file changes one of them.
  uint64_t inode = 0;
  int64_t changedNs = 0;
};

/// The facts of `path` itself (a link is not followed); 0 or a DOS error.
[[nodiscard]] int GetFileFacts(const std::string& path, FileFacts* facts);

/// Gives `path` itself (never a link) the permission bits `mode` and the
/// modification time `modified`, each where given; 0 or a DOS error.
[[nodiscard]] int SetModeAndTime(const std::string& path, std::optional<uint32_t> mode,
                                 std::optional<int64_t> modified);

/// Gives `path` itself (never a link) the mode a new file or directory gets
/// under the user's umask, without owner write for a `readOnly` file; 0 or a
/// DOS error.
[[nodiscard]] int GiveUsualMode(const std::string& path, bool readOnly);
