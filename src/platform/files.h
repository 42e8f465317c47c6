#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// DOS attribute bits.
enum DosAttribute : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

/// Who may enter a directory that MakeDirectory makes.
enum class DirectoryAccess : uint8_t {
  everyone,   ///< as the umask allows
  ownerOnly,  ///< mode 0700, whatever the umask: for what an archive holds
};

/// Directory operations. Each returns 0 or the DOS error number.
[[nodiscard]] int MakeDirectory(const std::string& path,
                                DirectoryAccess access = DirectoryAccess::everyone);
[[nodiscard]] int RemoveDirectory(const std::string& path);
/// Fails (access denied) when `to` exists, as DOS does.
[[nodiscard]] int RenamePath(const std::string& from, const std::string& to);
/// Renames over an existing file in one step, so that a name always refers to
/// a complete file.
[[nodiscard]] int ReplacePath(const std::string& from, const std::string& to);
/// Deletes a file or a symbolic link (not what it points to); a read-only
/// file is refused (access denied), as DOS does.
[[nodiscard]] int DeletePath(const std::string& path);
/// Clears the attributes and deletes a file or link; reports nothing. Returns
/// 0 when nothing is left under `path`, else the DOS error number.
[[nodiscard]] int DeleteFile(const std::string& path);
/// Whether anything (a file, a directory, a link) stands at `path`.
bool FileExists(const std::string& path);
/// Whether `path` is known to be gone: nothing stands there, as opposed to
/// a path too long or a directory on the way that cannot be read.
bool PathGone(const std::string& path);

/// The current directory; a RunError when it cannot be read.
std::string CurrentDirectory();

/// `path` made absolute against the current directory, with "." and ".."
/// resolved lexically and doubled separators removed. The root is "/".
std::string AbsolutePath(const std::string& path);

bool IsDirectory(const std::string& path);
/// A directory that this process may enter: a child can start in it and
/// paths through it can be used.
bool IsSearchableDirectory(const std::string& path);
/// Whether both paths name the same existing file or directory, whatever the
/// names (links, "..", a relative and an absolute form).
bool SameFile(const std::string& a, const std::string& b);
bool IsRegularFile(const std::string& path);
bool IsExecutableFile(const std::string& path);
/// A named pipe (FIFO), links followed.
bool IsFifo(const std::string& path);

/// The longest file name, in bytes, that the file system holding `dir` takes.
size_t LongestName(const std::string& dir);

/// Gives the owner read, write and search permission on a directory that
/// velm made (an archive may bring one that cannot be entered).
[[nodiscard]] int OpenUpDirectory(const std::string& path);

/// DOS attributes as docs/host-conventions.md maps them; returns 0 or the DOS error number.
[[nodiscard]] int GetAttributes(const std::string& path, uint8_t* attributes);
/// Sets read-only, hidden, system and archive; directory and volume bits are ignored.
[[nodiscard]] int SetAttributes(const std::string& path, uint8_t attributes);

/// The DOS packed time stamp (local time, 2-second steps, 1980..2107) of a file.
[[nodiscard]] int GetFileStamp(const std::string& path, uint32_t* stamp);
[[nodiscard]] int SetFileStamp(const std::string& path, uint32_t stamp);

/// Conversions between seconds since 1970 and the DOS packed stamp (date in
/// the high word), in local time, clamped to 1980-01-01 .. 2107-12-31 23:59:58.
uint32_t DosStampFromTime(int64_t seconds);
int64_t TimeFromDosStamp(uint32_t stamp);

/// Gives the file `to` (never a link there) the permission bits of `from`,
/// and its owner and group as far as this process may: an owner change that
/// is refused is skipped and the group alone is tried. Returns 0 or the DOS
/// error number of a failed mode change.
[[nodiscard]] int CopyOwnerAndMode(const std::string& from, const std::string& to);

/// Makes a symbolic link `link` that points at `target`.
[[nodiscard]] int MakeSymbolicLink(const std::string& target, const std::string& link);
/// Makes a new directory that only this user may enter, named `prefix` and
/// six random letters or digits, in `parent`; its path in `*path`.
[[nodiscard]] int MakePrivateDirectory(const std::string& parent, const std::string& prefix,
                                       std::string* path);

/// What identifies the contents of a file: a file replaced, rewritten or
/// touched has another identity.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};
/// Whether a look at a path that ends in a symbolic link sees the link or its target.
enum class LinkEnd { itself, target };
/// The identity of the entry `path` itself (links are not followed), or of
/// what it leads to.
[[nodiscard]] int GetFileIdentity(const std::string& path, FileIdentity* identity,
                                  LinkEnd end = LinkEnd::itself);

/// Result of reading or writing a file tag.
enum class TagResult { kDone, kAbsent, kUnsupported, kFailed };
/// A small named value kept with a file (a user xattr "user." + `name`),
/// which no archiver reads or packs. File systems without user xattrs
/// (vfat, exfat, ramfs, many network mounts) give kUnsupported.
[[nodiscard]] TagResult SetFileTag(const std::string& path, const std::string& name,
                                   const std::string& value);
[[nodiscard]] TagResult GetFileTag(const std::string& path, const std::string& name,
                                   std::string* value);

/// Block size of the file system holding `path`, never 0.
uint64_t ClusterBytes(const std::string& path);

/// Raw file with RAII close. Errors are DOS error numbers.
class File {
 public:
  enum class Mode { kRead, kWrite, kCreate, kCreateNew, kAppend };
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  /// Returns 0 or the DOS error number. kCreate truncates or creates;
  /// kCreateNew creates a file that must not exist yet, never through a
  /// symbolic link; kAppend opens an existing file so that every write goes
  /// to its end. Opening never waits: a named pipe that no process reads is
  /// an error.
  [[nodiscard]] int Open(const std::string& path, Mode mode);
  /// Reads up to `size` bytes; returns the count, or -DOS error.
  [[nodiscard]] long Read(void* buffer, size_t size);
  /// Writes all bytes; returns 0 or the DOS error number.
  [[nodiscard]] int Write(const void* buffer, size_t size);
  /// Positions at `offset` from the start; returns 0 or the DOS error number.
  [[nodiscard]] int Seek(uint64_t offset);
  [[nodiscard]] int Truncate(uint64_t size);
  uint64_t Size() const;
  [[nodiscard]] int Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};
