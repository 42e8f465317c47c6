/*
 * Replaces a file in one step. WriteWholeFile checks that the target is absent or a regular file,
 * creates a fresh file with a random suffix beside it, writes and closes it, checks the target
 * again and renames the fresh file over it. Any failure after the fresh file exists unlinks it, so
 * none is left behind.
 */
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/descriptor.h"

namespace {

// After a name clash the loop tries again; the clash at attempt 100, the 101st try, ends it.
constexpr int kNameAttempts = 100;

std::string KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Why what stands at `path` may not be replaced; empty when nothing or a
// regular file does.
std::string WhyNotReplaced(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    // lstat sees a link itself, not its target; a missing path is accepted, and any other error is
    // reported.
    return errno == ENOENT ? "" : path + ": " + std::strerror(errno);
  }
  if (S_ISREG(st.st_mode)) return {};
  return path + " is " + KindOf(st.st_mode) + ": only a regular file is replaced";
}

std::string RandomLetters() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string text;
  for (int i = 0; i < 6; ++i) text += kLetters[random() % (sizeof kLetters - 1)];
  return text;
}

bool WriteAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t n = write(fd, contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    contents.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool WriteWholeFile(const std::string& path, std::string_view contents, std::string* error) {
  if (std::string why = WhyNotReplaced(path); !why.empty()) {
    *error = why;
    return false;
  }
  std::string fresh;
  Descriptor file;
  for (int attempt = 0; !file.IsOpen(); ++attempt) {
    fresh = path + "." + RandomLetters();
    file.Reset(open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.IsOpen() && (errno != EEXIST || attempt >= kNameAttempts)) {
      *error = "unable to create " + fresh + ": " + std::strerror(errno);
      return false;
    }
  }
  const bool written = WriteAll(file.Get(), contents);
  // Saved before close can change errno, so a failed write reports its own error and a failed
  // close its own.
  const int writeError = errno;
  if (!written || close(file.Release()) != 0) {
    *error = "unable to write " + fresh + ": " + std::strerror(written ? errno : writeError);
    unlink(fresh.c_str());
    return false;
  }
  // Looked at again just before: what stands there now is what is replaced.
  if (std::string why = WhyNotReplaced(path); !why.empty()) {
    *error = why;
    unlink(fresh.c_str());
    return false;
  }
  // The fresh file is in the same directory as `path`, so rename swaps it in at once.
  if (rename(fresh.c_str(), path.c_str()) != 0) {
    *error = "unable to rename " + fresh + " to " + path + ": " + std::strerror(errno);
    unlink(fresh.c_str());
    return false;
  }
  return true;
}
