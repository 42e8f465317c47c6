/*
 * Empties a directory tree without recursion and without building full paths. It holds one
 * directory descriptor at a time: it deletes each non-directory it lists and steps into the first
 * subdirectory it meets. Once a directory has nothing left to delete or enter, it climbs back
 * through ".." and removes that directory from its parent. The `below` stack of names records the
 * way down; it names the directory to remove after each climb and builds the relative path
 * reported on failure.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/clear_tree.h"
#include "platform/faults.h"
#include "platform/run_error.h"

namespace {

// Owns a descriptor of a directory.
class DirectoryFd {
 public:
  explicit DirectoryFd(int fd) : fd_(fd) {}
  ~DirectoryFd() {
    if (fd_ >= 0) close(fd_);
  }
  DirectoryFd(const DirectoryFd&) = delete;
  DirectoryFd& operator=(const DirectoryFd&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// O_NOFOLLOW makes opening a symbolic link fail instead of entering the directory it points to.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names in the directory of `fd`, "." and ".." left out.
int ListNames(int fd, std::vector<std::string>* names) {
  // Opening "." anew gives fdopendir a descriptor of its own, because closedir closes the
  // descriptor it was given, and the caller's must stay open.
  const int own = openat(fd, ".", kDirectoryFlags);
  if (own < 0) return errno;
  DIR* dir = fdopendir(own);
  if (!dir) {
    const int err = errno;
    close(own);
    return err;
  }
  names->clear();
  // errno is cleared so that, once readdir returns null, a nonzero errno means a read error rather
  // than the end of the list.
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  const int err = errno;
  closedir(dir);
  return err;
}

std::string PathOf(const std::vector<std::string>& below, const std::string& name) {
  std::string path;
  // With `below` {"a","b"} and name "f", the result is "a/b/f".
  for (const std::string& part : below) path += part + "/";
  return path + name;
}

}  // namespace

int ClearTree(const std::string& path, std::string* failed) {
  DirectoryFd fd(open(path.c_str(), kDirectoryFlags));
  if (fd.Get() < 0) {
    *failed = "";
    return DosErrorFromErrno(errno);
  }
  // The way down from `path`: one descriptor is open at any time, whatever
  // the depth, and ".." leads back up.
  std::vector<std::string> below;
  auto fail = [&](int err, const std::string& name) {
    *failed = PathOf(below, name);
    return DosErrorFromErrno(err);
  };
  // Each pass lists the current directory again from the start, since entries were removed or a
  // child was just cleared.
  for (;;) {
    std::vector<std::string> names;
    if (const int err = ListNames(fd.Get(), &names); err != 0) return fail(err, "");
    bool descended = false;
    for (const std::string& name : names) {
      struct stat st;
      if (fstatat(fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno, name);
      if (!S_ISDIR(st.st_mode)) {
        if (const int fault = InjectedFault("DeletePath")) return fail(fault, name);
        if (unlinkat(fd.Get(), name.c_str(), 0) != 0) return fail(errno, name);
        continue;
      }
      // An archive may bring a directory that its owner cannot enter or list.
      if ((st.st_mode & S_IRWXU) != S_IRWXU) {
        if (const int fault = InjectedFault("OpenUpDirectory")) return fail(fault, name);
        // Only the owner bits are added; the other mode bits are kept.
        if (fchmodat(fd.Get(), name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0) != 0) {
          return fail(errno, name);
        }
      }
      const int child = openat(fd.Get(), name.c_str(), kDirectoryFlags);
      if (child < 0) return fail(errno, name);
      fd.Reset(child);
      below.push_back(name);
      descended = true;
      break;
    }
    if (descended) continue;
    // Back at the top with nothing left: `path` itself is never removed.
    if (below.empty()) return 0;
    const int parent = openat(fd.Get(), "..", kDirectoryFlags);
    if (parent < 0) return fail(errno, "..");
    fd.Reset(parent);
    const std::string name = below.back();
    below.pop_back();
    if (const int fault = InjectedFault("RemoveDirectory")) return fail(fault, name);
    if (unlinkat(fd.Get(), name.c_str(), AT_REMOVEDIR) != 0) return fail(errno, name);
  }
}
