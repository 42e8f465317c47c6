/*
 * Reads and sets a path's own stat facts through lstat, utimensat with AT_SYMLINK_NOFOLLOW and a
 * skip of links, so a final link is never followed. Failures become DOS error numbers through
 * DosErrorFromErrno.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/file_facts.h"
#include "platform/run_error.h"

int GetFileFacts(const std::string& path, FileFacts* facts) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  facts->kind = S_ISREG(st.st_mode)   ? FileFacts::Kind::file
                : S_ISDIR(st.st_mode) ? FileFacts::Kind::directory
                : S_ISLNK(st.st_mode) ? FileFacts::Kind::link
                                      : FileFacts::Kind::other;
  facts->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  facts->modified = static_cast<int64_t>(st.st_mtim.tv_sec);
  // 07777 keeps the setuid, setgid and sticky bits with the permissions and drops the file type.
  facts->mode = static_cast<uint32_t>(st.st_mode) & 07777;
  facts->inode = static_cast<uint64_t>(st.st_ino);
  facts->changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return 0;
}

int SetModeAndTime(const std::string& path, std::optional<uint32_t> mode,
                   std::optional<int64_t> modified) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  // A link is left as it is and counts as success, since chmod would change its target.
  if (S_ISLNK(st.st_mode)) return 0;
  if (mode && chmod(path.c_str(), static_cast<mode_t>(*mode)) != 0) return DosErrorFromErrno(errno);
  if (!modified) return 0;
  struct timespec times[2];
  // UTIME_OMIT leaves the access time untouched, and the modification time is set to whole
  // seconds.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(*modified);
  times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    return DosErrorFromErrno(errno);
  }
  return 0;
}

int GiveUsualMode(const std::string& path, bool readOnly) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  if (S_ISLNK(st.st_mode)) return 0;
  // Read back at once: velm runs one thread per process.
  const mode_t mask = umask(0);
  umask(mask);
  // Under umask 022, a file gets 0644, a read-only file 0444 and a directory 0755.
  const mode_t usual = S_ISDIR(st.st_mode) ? 0777 : readOnly ? 0444 : 0666;
  if (chmod(path.c_str(), usual & ~mask) != 0) return DosErrorFromErrno(errno);
  return 0;
}
