/*
 * Maps DOS-style file operations onto POSIX calls and returns DOS error numbers, converting errno
 * through DosErrorFromErrno and telling a missing file from a missing directory on the way.
 * Attributes are derived from the stat mode, file type and name. Hidden, system and archive are
 * overridden by a user.DOSATTRIB xattr, which is written only when the wanted bits differ from the
 * derived ones. Time stamps convert between seconds and the packed DOS format in local time. Most
 * changing calls first ask InjectedFault and return its errno as a DOS error, and xattr calls go
 * through wrappers that can report ENOTSUP. File owns one descriptor, is move-only and closes it
 * on destruction.
 */
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>
#include <vector>

#include "platform/attributes-posix.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace {

// Name of the user xattr whose hexadecimal text holds the overriding hidden, system and archive
// bits.
constexpr char kAttributeXattr[] = "user.DOSATTRIB";
// Only these three bits are stored in or taken from the xattr; read-only comes from the mode and
// directory from the file type.
constexpr uint8_t kXattrBits = kAttrHidden | kAttrSystem | kAttrArchive;

int LastDosError() { return DosErrorFromErrno(errno); }

// User xattr calls, which the fault seam can make fail as on file systems
// without them.
ssize_t GetXattr(const std::string& path, const char* name, void* value, size_t size) {
  // When the seam says user xattrs are unsupported, the call fails as such a file system would,
  // with ENOTSUP.
  if (UserXattrsUnsupported()) {
    errno = ENOTSUP;
    return -1;
  }
  // The l-variants act on a symbolic link itself, never on its target.
  return lgetxattr(path.c_str(), name, value, size);
}

int SetXattr(const std::string& path, const char* name, const void* value, size_t size) {
  if (UserXattrsUnsupported()) {
    errno = ENOTSUP;
    return -1;
  }
  return lsetxattr(path.c_str(), name, value, size, 0);
}

int RemoveXattr(const std::string& path, const char* name) {
  if (UserXattrsUnsupported()) {
    errno = ENOTSUP;
    return -1;
  }
  return lremovexattr(path.c_str(), name);
}

// 0 on success, else errno as a DOS number; errno must still be the one set by the failed call.
int Result(int rc) { return rc == 0 ? 0 : LastDosError(); }

// DOS tells a missing file (2) from a missing directory on the way (3).
int PathError(const std::string& path) {
  int err = errno;
  if (err == ENOENT) {
    // Example: for "x/y" with no x, stat("x") fails and the result is path not found; with x a
    // directory, ENOENT maps to file not found. A path with no slash, or only a leading one, keeps
    // the ENOENT mapping.
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      struct stat st;
      if (stat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return kDosPathNotFound;
      }
    }
  }
  return DosErrorFromErrno(err);
}

int PathResult(int rc, const std::string& path) { return rc == 0 ? 0 : PathError(path); }

// For directories themselves, a missing one is a missing path.
int DirectoryResult(int rc) {
  if (rc == 0) return 0;
  // For rmdir, ENOENT means the directory itself is missing, which DOS reports as a missing path.
  return errno == ENOENT ? kDosPathNotFound : LastDosError();
}

// Trailing slashes are dropped first. Example: "a/b//" ends at index 3 and the last slash before
// it is at 1, giving "b"; a name with no slash is returned whole.
std::string BaseName(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t slash = path.rfind('/', end - 1);
  return slash == std::string::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
}

bool IsDotName(const std::string& name) {
  // A name starting with a dot, except "." (excluded by the size) and "..".
  return name.size() > 1 && name[0] == '.' && name != "..";
}

// The hidden/system/archive bits an entry shows when it carries no xattr.
uint8_t PlainBits(const std::string& name, const struct stat& st) {
  // Example: regular ".cfg" gives hidden|archive, a directory gives nothing, and a FIFO, socket or
  // device gives system.
  uint8_t bits = 0;
  if (IsDotName(name)) bits |= kAttrHidden;
  if (S_ISREG(st.st_mode)) bits |= kAttrArchive;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) bits |= kAttrSystem;
  return bits;
}

// The xattr's value, or -1 when there is none (or user xattrs are unsupported).
int ReadXattrBits(const std::string& path) {
  char value[64];
  // One byte is kept back for the terminator. An empty value counts as no xattr.
  ssize_t n = GetXattr(path, kAttributeXattr, value, sizeof value - 1);
  if (n <= 0) return -1;
  value[n] = '\0';
  char* end = nullptr;
  unsigned long bits = std::strtoul(value, &end, 16);
  // Text without leading hex digits counts as no xattr; only the low 8 bits of the parsed value
  // are used.
  if (end == value) return -1;
  return static_cast<int>(bits & 0xFF);
}

// Both names are checked in case the platform gives them different values.
bool UnsupportedXattr(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

}  // namespace

uint8_t AttributesFromStat(const std::string& path, const std::string& name,
                           const struct stat& st) {
  // A symbolic link reads as system|archive whatever it points at; neither its mode nor its xattr
  // is looked at.
  if (S_ISLNK(st.st_mode)) return kAttrSystem | kAttrArchive;
  uint8_t attributes = PlainBits(name, st);
  if (S_ISDIR(st.st_mode)) attributes |= kAttrDirectory;
  // Read-only means only that the owner lacks write permission; group and other bits do not count.
  if (!(st.st_mode & S_IWUSR)) attributes |= kAttrReadOnly;
  int xattr = ReadXattrBits(path);
  if (xattr >= 0) {
    // The xattr replaces the derived system and archive bits but can only add hidden, so a dot
    // name stays hidden. Example: "0x0" on a regular file clears archive.
    attributes &= static_cast<uint8_t>(~(kAttrSystem | kAttrArchive));
    attributes |= static_cast<uint8_t>(xattr) & kXattrBits;
  }
  return attributes;
}

// Only the whole seconds of the modification time are used.
uint32_t StampFromStat(const struct stat& st) { return DosStampFromTime(st.st_mtim.tv_sec); }

uint32_t DosStampFromTime(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm local;
  // When localtime_r cannot convert the time, a negative time is passed on as year 1900 and any
  // other as 9999, leaving the clamp described in the header to pick the first or last stamp.
  if (!localtime_r(&t, &local)) return DosStamp({seconds < 0 ? 1900 : 9999, 1, 1, 0, 0, 0});
  return DosStamp({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec});
}

int64_t TimeFromDosStamp(uint32_t stamp) {
  struct tm local {};
  // Bits 25-31 hold years since 1980, bits 21-24 the month, 16-20 the day, 11-15 the hour, 5-10
  // the minute and 0-4 the seconds halved. tm_year counts from 1900, hence +80.
  local.tm_year = static_cast<int>((stamp >> 25) & 0x7F) + 80;
  // Month and day 0 (as in a stamp of 0) would roll back into 1979.
  local.tm_mon = std::max(static_cast<int>((stamp >> 21) & 0x0F), 1) - 1;
  local.tm_mday = std::max(static_cast<int>((stamp >> 16) & 0x1F), 1);
  local.tm_hour = static_cast<int>((stamp >> 11) & 0x1F);
  local.tm_min = static_cast<int>((stamp >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(stamp & 0x1F) * 2;
  // -1 lets mktime decide from the local rules whether summer time applies.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

int MakeDirectory(const std::string& path, DirectoryAccess access) {
  if (int fault = InjectedFault("MakeDirectory")) return DosErrorFromErrno(fault);
  // everyone passes 0777, which the process umask then narrows.
  return PathResult(mkdir(path.c_str(), access == DirectoryAccess::ownerOnly ? 0700 : 0777), path);
}

int RemoveDirectory(const std::string& path) {
  if (int fault = InjectedFault("RemoveDirectory")) return DosErrorFromErrno(fault);
  return DirectoryResult(rmdir(path.c_str()));
}

int RenamePath(const std::string& from, const std::string& to) {
  if (int fault = InjectedFault("RenamePath")) return DosErrorFromErrno(fault);
  // RENAME_NOREPLACE refuses an existing target in the same call. Its EEXIST goes through
  // PathError to the access-denied number.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // ENOENT while the source exists means a directory on the way to the target is missing.
  if (errno == ENOENT && access(from.c_str(), F_OK) == 0) return kDosPathNotFound;
  // EINVAL or ENOSYS means the flag is not supported here; any other error is final.
  if (errno != EINVAL && errno != ENOSYS) return PathError(from);
  // File systems without RENAME_NOREPLACE: check first, then rename.
  struct stat st;
  // lstat, so even a dangling link at `to` counts as an existing target.
  if (lstat(to.c_str(), &st) == 0) return kDosAccessDenied;
  return PathResult(rename(from.c_str(), to.c_str()), from);
}

int ReplacePath(const std::string& from, const std::string& to) {
  if (int fault = InjectedFault("ReplacePath")) return DosErrorFromErrno(fault);
  // rename replaces an existing target in one step.
  return PathResult(rename(from.c_str(), to.c_str()), from);
}

int DeletePath(const std::string& path) {
  if (int fault = InjectedFault("DeletePath")) return DosErrorFromErrno(fault);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return PathError(path);
  // A directory, or a regular file the owner may not write, is refused. A link is removed whatever
  // its target's mode, since its own type is not regular.
  if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
  if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return kDosAccessDenied;
  return Result(unlink(path.c_str()));
}

int DeleteFile(const std::string& path) {
  // Attributes come from the entry itself: a link to a directory is deleted.
  uint8_t attributes = 0;
  if (const int rc = GetAttributes(path, &attributes); rc != 0) {
    // A missing name, or a missing directory on the way, counts as deleted because nothing is
    // left.
    return rc == kDosFileNotFound || rc == kDosPathNotFound ? 0 : rc;
  }
  if (attributes & kAttrDirectory) return kDosAccessDenied;
  // Setting archive alone gives the owner write permission back, which DeletePath needs for a
  // read-only file. It also drops any attribute xattr.
  if (const int rc = SetAttributes(path, kAttrArchive); rc != 0) return rc;
  return DeletePath(path);
}

bool FileExists(const std::string& path) {
  uint8_t attributes = 0;
  return GetAttributes(path, &attributes) == 0;
}

bool PathGone(const std::string& path) {
  struct stat st;
  // Only ENOENT counts. Errors such as ENAMETOOLONG or EACCES leave the question open and give
  // false.
  return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  // getcwd fails with ERANGE while the buffer is too small; the buffer doubles until the path
  // fits.
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) VELM_RUN_ERROR(LastDosError(), "cannot read the current directory");
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string AbsolutePath(const std::string& path) {
  std::string full = !path.empty() && path[0] == '/' ? path : CurrentDirectory() + "/" + path;
  std::vector<std::string> parts;
  size_t start = 0;
  // The condition is <= so the text after the last slash is visited too. Example: "/a/./b/../c"
  // splits into "", a, ., b, .., c and leaves [a, c]. ".." at the root pops nothing.
  while (start <= full.size()) {
    size_t slash = full.find('/', start);
    if (slash == std::string::npos) slash = full.size();
    std::string part = full.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a directory counts as one.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSearchableDirectory(const std::string& path) {
  return IsDirectory(path) && access(path.c_str(), X_OK) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  // Device and inode together identify a file; stat follows links on both sides.
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsExecutableFile(const std::string& path) {
  return IsRegularFile(path) && access(path.c_str(), X_OK) == 0;
}

bool IsFifo(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

size_t LongestName(const std::string& dir) {
  // pathconf gives -1 when there is no limit or it fails, and NAME_MAX is used then. An empty dir
  // means the current directory.
  const long longest = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<size_t>(longest) : NAME_MAX;
}

int OpenUpDirectory(const std::string& path) {
  if (int fault = InjectedFault("OpenUpDirectory")) return DosErrorFromErrno(fault);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return PathError(path);
  // Nothing to do when the entry is not a directory (a link included, since lstat is used) or the
  // owner already has rwx.
  if (!S_ISDIR(st.st_mode) || (st.st_mode & S_IRWXU) == S_IRWXU) return 0;
  // All other mode bits, set-ID and sticky included, are kept while owner rwx is added.
  return Result(chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU));
}

int GetAttributes(const std::string& path, uint8_t* attributes) {
  struct stat st;
  // lstat, so a link's attributes describe the link itself.
  if (lstat(path.c_str(), &st) != 0) return PathError(path);
  *attributes = AttributesFromStat(path, BaseName(path), st);
  return 0;
}

int SetAttributes(const std::string& path, uint8_t attributes) {
  if (int fault = InjectedFault("SetAttributes")) return DosErrorFromErrno(fault);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return PathError(path);
  // Links are left untouched and the call still reports success.
  if (S_ISLNK(st.st_mode)) return 0;

  mode_t mode = st.st_mode & 07777;
  // Only the owner write bit changes, and chmod is skipped when the mode would not change.
  mode_t wanted = (attributes & kAttrReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  if (wanted != mode && chmod(path.c_str(), wanted) != 0) return LastDosError();

  // A dot name stays hidden whatever is asked; the xattr only records what
  // differs from how the entry looks without one.
  uint8_t plain = PlainBits(BaseName(path), st);
  // Example: regular "f" asked for hidden|system gives bits 0x06 against plain 0x20, so "0x6" is
  // stored. Asked for archive alone, bits equal plain and any xattr is removed.
  uint8_t bits = (attributes & kXattrBits) | (plain & kAttrHidden);
  int rc;
  if (bits == plain) {
    rc = RemoveXattr(path, kAttributeXattr);
    // ENODATA means there was no xattr to remove, which is already the wanted state.
    if (rc != 0 && errno == ENODATA) rc = 0;
  } else {
    char value[8];
    // The bits are at most 0x26, so "0x" and two digits plus the terminator fit in 8 bytes.
    int length = snprintf(value, sizeof value, "0x%x", bits);
    rc = SetXattr(path, kAttributeXattr, value, static_cast<size_t>(length));
  }
  // Without user xattr support, the mode change still stands and the call succeeds; hidden, system
  // and archive are then not recorded.
  if (rc != 0 && !UnsupportedXattr(errno)) return LastDosError();
  return 0;
}

int GetFileStamp(const std::string& path, uint32_t* stamp) {
  struct stat st;
  // stat follows links, unlike GetAttributes.
  if (stat(path.c_str(), &st) != 0) return PathError(path);
  *stamp = StampFromStat(st);
  return 0;
}

int SetFileStamp(const std::string& path, uint32_t stamp) {
  if (int fault = InjectedFault("SetFileStamp")) return DosErrorFromErrno(fault);
  struct timespec times[2];
  // UTIME_OMIT leaves the access time as it is; only the modification time is set, in whole
  // seconds.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(TimeFromDosStamp(stamp));
  times[1].tv_nsec = 0;
  // Flags 0 follows a link to its target.
  return PathResult(utimensat(AT_FDCWD, path.c_str(), times, 0), path);
}

int CopyOwnerAndMode(const std::string& from, const std::string& to) {
  if (int fault = InjectedFault("CopyOwnerAndMode")) return DosErrorFromErrno(fault);
  struct stat original;
  if (stat(from.c_str(), &original) != 0) return PathError(from);
  // The file itself, never what a link at its name points to.
  const int fd = open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return PathError(to);
  struct stat made;
  int rc = fstat(fd, &made) == 0 ? 0 : PathError(to);
  // fchown is called only when owner or group differ, so a copy between one user's own files makes
  // no ownership call.
  if (rc == 0 && (made.st_uid != original.st_uid || made.st_gid != original.st_gid) &&
      fchown(fd, original.st_uid, original.st_gid) != 0) {
    // Only root may give a file away; the group is the owner's to choose
    // among their own. One they are not in (EPERM) or one this system cannot
    // map (EINVAL) is simply left as made.
    if (fchown(fd, static_cast<uid_t>(-1), original.st_gid) != 0 && errno != EPERM &&
        errno != EINVAL) {
      rc = PathError(to);
    }
  }
  // After the owner, whose change would clear set-ID bits; those are not
  // copied at all: an archive is no program to run with another's rights.
  if (rc == 0 && fchmod(fd, original.st_mode & 0777) != 0) rc = PathError(to);
  // The descriptor is closed on every path after a successful open, and the close result does not
  // enter rc.
  close(fd);
  return rc;
}

int MakeSymbolicLink(const std::string& target, const std::string& link) {
  if (int fault = InjectedFault("MakeSymbolicLink")) return DosErrorFromErrno(fault);
  return PathResult(symlink(target.c_str(), link.c_str()), link);
}

int MakePrivateDirectory(const std::string& parent, const std::string& prefix, std::string* path) {
  if (int fault = InjectedFault("MakePrivateDirectory")) return DosErrorFromErrno(fault);
  std::string name = parent + "/" + prefix + "XXXXXX";
  // mkdtemp replaces the six X's in place, so it needs the writable data() buffer. It creates the
  // directory with mode 0700.
  if (!mkdtemp(name.data())) return PathError(name);
  *path = name;
  return 0;
}

int GetFileIdentity(const std::string& path, FileIdentity* identity, LinkEnd end) {
  struct stat st;
  // LinkEnd::target uses stat to follow a link; itself uses lstat.
  const int rc = end == LinkEnd::target ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  if (rc != 0) return PathError(path);
  identity->device = static_cast<uint64_t>(st.st_dev);
  identity->inode = static_cast<uint64_t>(st.st_ino);
  identity->size = static_cast<uint64_t>(st.st_size);
  // Nanoseconds are included, so a change within the same second still alters the identity where
  // the file system keeps sub-second times.
  identity->modifiedNanoseconds =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return 0;
}

TagResult SetFileTag(const std::string& path, const std::string& name, const std::string& value) {
  if (InjectedFault("SetFileTag") != 0) return TagResult::kFailed;
  if (SetXattr(path, ("user." + name).c_str(), value.data(), value.size()) == 0) {
    return TagResult::kDone;
  }
  return UnsupportedXattr(errno) ? TagResult::kUnsupported : TagResult::kFailed;
}

TagResult GetFileTag(const std::string& path, const std::string& name, std::string* value) {
  char buffer[4096];
  // A value longer than the 4096-byte buffer makes getxattr fail with ERANGE, which is reported as
  // kFailed.
  const ssize_t n = GetXattr(path, ("user." + name).c_str(), buffer, sizeof buffer);
  if (n >= 0) {
    value->assign(buffer, static_cast<size_t>(n));
    return TagResult::kDone;
  }
  if (UnsupportedXattr(errno)) return TagResult::kUnsupported;
  // ENODATA means the file carries no tag of that name.
  return errno == ENODATA ? TagResult::kAbsent : TagResult::kFailed;
}

uint64_t ClusterBytes(const std::string& path) {
  struct statvfs fs;
  // 4096 stands in when statvfs fails or reports 0, so the result is never 0.
  if (statvfs(path.c_str(), &fs) != 0 || fs.f_bsize == 0) return 4096;
  return fs.f_bsize;
}

// Whoever cares whether the last writes arrived calls Close() and reads it.
File::~File() { (void)Close(); }

// The source is left at -1 so its destructor closes nothing.
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  // A self-move changes nothing. Otherwise the held descriptor is closed before the other's is
  // taken.
  if (this != &other) {
    (void)Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int File::Open(const std::string& path, Mode mode) {
  (void)Close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead:
      flags |= O_RDONLY;
      break;
    case Mode::kWrite:
      flags |= O_WRONLY;
      break;
    case Mode::kCreate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::kCreateNew:
      flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
    case Mode::kAppend:
      flags |= O_WRONLY | O_APPEND;
      break;
  }
  // Read-only opens do not consult the fault seam.
  if (mode != Mode::kRead) {
    if (int fault = InjectedFault("File::Open")) return DosErrorFromErrno(fault);
  }
  // O_NONBLOCK only for the open itself: a named pipe would otherwise block it
  // until the other side came along (opening one for writing that no process
  // reads fails at once with ENXIO).
  int fd = open(path.c_str(), flags | O_NONBLOCK, 0666);
  if (fd < 0) return PathError(path);
  // Blocking mode is restored so later reads and writes wait as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // When the seek fails, the new descriptor is closed and fd_ stays -1.
  if (mode == Mode::kAppend && lseek(fd, 0, SEEK_END) < 0) {
    int err = errno;
    close(fd);
    return DosErrorFromErrno(err);
  }
  fd_ = fd;
  return 0;
}

long File::Read(void* buffer, size_t size) {
  if (fd_ < 0) return -kDosBadHandle;
  for (;;) {
    ssize_t n = read(fd_, buffer, size);
    // 0 means end of file, or a FIFO with no writer.
    if (n >= 0) return static_cast<long>(n);
    // Errors come back negated so they cannot be taken for a byte count.
    if (errno != EINTR) return -LastDosError();
  }
}

int File::Write(const void* buffer, size_t size) {
  if (fd_ < 0) return kDosBadHandle;
  if (int fault = InjectedFault("File::Write")) return DosErrorFromErrno(fault);
  const char* p = static_cast<const char*>(buffer);
  // write may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (size > 0) {
    ssize_t n = write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastDosError();
    }
    // A write that takes no bytes would never finish the loop, so it is reported as a write error.
    if (n == 0) return kDosWriteError;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int File::Seek(uint64_t offset) {
  if (fd_ < 0) return kDosBadHandle;
  return lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0 ? LastDosError() : 0;
}

int File::Truncate(uint64_t size) {
  if (fd_ < 0) return kDosBadHandle;
  return Result(ftruncate(fd_, static_cast<off_t>(size)));
}

uint64_t File::Size() const {
  struct stat st;
  // A closed File, or one whose fstat fails, reports size 0.
  if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

int File::Close() {
  if (fd_ < 0) return 0;
  int rc = close(fd_);
  // fd_ is reset before the result is checked, so the descriptor is never closed twice, even after
  // an error.
  fd_ = -1;
  // EINTR from close is treated as success.
  return rc == 0 || errno == EINTR ? 0 : LastDosError();
}
