/*
 * A link counts as planted when neither root nor this process's real or effective uid owns it and
 * its folder is writable by group or others. OpenUnplanted opens the last name with O_NOFOLLOW
 * from a folder descriptor. On ELOOP it holds the link open, judges it, reads its target and
 * repeats with that path, at most kMostLinks+1 rounds.
 */
#include "platform/links.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptor.h"

namespace {

// As many links as the kernel follows before it gives up.
constexpr int kMostLinks = 40;

struct PathParts {
  std::string folder;
  std::string name;
};

// "a/b/c" gives "a/b" and "c", "/x" gives "/" and "x", and a bare "x" gives "." and "x".
PathParts SplitAtLastSlash(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool OwnedByUs(uid_t owner) { return owner == 0 || owner == geteuid() || owner == getuid(); }

bool Planted(const struct stat& link, const struct stat& folder) {
  return !OwnedByUs(link.st_uid) && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

bool IsSymbolicLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string PlantedLink(const std::string& path) {
  struct stat link, folder;
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return {};
  // stat follows links in the folder path, so the folder judged is the one the link really sits
  // in.
  if (stat(SplitAtLastSlash(path).folder.c_str(), &folder) != 0 || !Planted(link, folder)) {
    return {};
  }
  return "a symbolic link that another user (uid " + std::to_string(link.st_uid) +
         ") owns in a folder others may write";
}

int OpenUnplanted(const std::string& path, int flags, int mode) {
  std::string next = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    const PathParts parts = SplitAtLastSlash(next);
    const Descriptor folder(open(parts.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen()) return -1;
    const int fd = openat(folder.Get(), parts.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    // Success, or any error but ELOOP, returns at once; ELOOP under O_NOFOLLOW means the last name
    // is a link.
    if (fd >= 0 || errno != ELOOP) return fd;
    // The link is held open, so that the one judged is the one followed.
    const Descriptor link(openat(folder.Get(), parts.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat linkFacts, folderFacts;
    if (!link.IsOpen() || fstat(link.Get(), &linkFacts) != 0 ||
        fstat(folder.Get(), &folderFacts) != 0) {
      return -1;
    }
    if (!S_ISLNK(linkFacts.st_mode)) continue;  // replaced meanwhile: looked at again
    if (Planted(linkFacts, folderFacts)) {
      errno = EACCES;
      return -1;
    }
    char target[PATH_MAX];
    // An empty name with the link's O_PATH descriptor reads that held link itself, not whatever
    // now sits at its name.
    const ssize_t length = readlinkat(link.Get(), "", target, sizeof target);
    if (length < 0) return -1;
    // A result that fills the buffer may be cut short, so it is refused.
    if (static_cast<size_t>(length) >= sizeof target) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const std::string text(target, static_cast<size_t>(length));
    // A relative target is joined to the link's folder: target "../log" of "/tmp/x" becomes
    // "/tmp/../log".
    next = text.front() == '/' ? text : parts.folder + "/" + text;
  }
  // Reached only after every round met another link, which is treated as a loop.
  errno = ELOOP;
  return -1;
}
