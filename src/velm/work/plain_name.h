#pragma once

#include <string>
#include <string_view>

#include "velm/run.h"

/// Whether no outside program can read `path` as a wildcard pattern, an
/// option, a list file or a name in another character set: ASCII letters,
/// digits, blanks and "/._-+,$" only, and absolute.
bool IsPlainPath(std::string_view path);

/// `name` with every character that a plain path may not hold (and "/")
/// replaced by "_".
std::string PlainFileName(std::string_view name);

/// The name under which an outside program reaches one archive for one run of
/// it. A plain path is used as it is; any other reaches the program through a
/// symbolic link in a private directory of velm's own (TMPDIR or /tmp), so
/// that the archivers, which expand wildcards in their arguments themselves,
/// only ever see a name that velm made. The link goes with the object.
class PlainName {
 public:
  enum class Kind {
    kExisting,  ///< an archive to read: a link to the file, of its own name made plain
    kToCreate,  ///< an archive to write: its file name in a link to its directory
  };
  PlainName(Run& run, const std::string& path, Kind kind);
  ~PlainName();
  PlainName(const PlainName&) = delete;
  PlainName& operator=(const PlainName&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string link_;  ///< the link made, "" when the path was plain
};

/// Removes the private directory of plain names and whatever is left in it.
void RemoveNameDirectory(Run& run);
