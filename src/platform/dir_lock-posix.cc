/*
 * Holds a directory's exclusive flock by keeping a read-only descriptor of it open, and closing
 * that descriptor frees the lock.
 */
#include "platform/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/faults.h"

DirectoryLock::~DirectoryLock() { Release(); }

DirectoryLock::Result DirectoryLock::Acquire(const std::string& dir) {
  Release();
  error_ = 0;
  // An empty name means the current directory. Close-on-exec keeps started children from
  // inheriting the descriptor, and with it the lock.
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return Result::kFailed;
  }
  const int fault = InjectedFault("LockDirectory");
  if (fault != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = fault != 0 ? fault : errno;
    close(fd);
    // A lock another holder has is busy, not a failure, and leaves error_ at 0.
    if (error == EWOULDBLOCK) return Result::kBusy;
    error_ = error;
    return Result::kFailed;
  }
  fd_ = fd;
  return Result::kAcquired;
}

void DirectoryLock::Release() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

std::string DirectoryLock::FailureText() const { return std::strerror(error_); }
