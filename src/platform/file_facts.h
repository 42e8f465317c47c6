#pragma once

#include <cstdint>
#include <string>

/// What a conversion's check compares of a file in the work subdirectory.
struct FileFacts {
  enum class Kind { file, directory, link, other };
  Kind kind = Kind::file;
  uint64_t size = 0;     ///< bytes of a regular file; 0 otherwise
  int64_t modified = 0;  ///< modification time, whole seconds since 1970 UTC
  uint32_t mode = 0;     ///< permission bits (07777)
};

/// The facts of `path` itself (a link is not followed); 0 or a DOS error.
[[nodiscard]] int GetFileFacts(const std::string& path, FileFacts* facts);

/// Gives the directory `path` the mode a new directory gets under the user's
/// umask; 0 or a DOS error.
[[nodiscard]] int GiveUsualDirectoryMode(const std::string& path);

/// While it lives, the children RunChild starts run with a umask of 0, so
/// that what they unpack or pack keeps the permission bits stored for it;
/// they run inside the private work subdirectory.
class ChildModesKept {
 public:
  ChildModesKept();
  ~ChildModesKept();
  ChildModesKept(const ChildModesKept&) = delete;
  ChildModesKept& operator=(const ChildModesKept&) = delete;

 private:
  bool previous_;
};

/// True while a ChildModesKept lives (RunChild asks).
bool ChildModesAreKept();
