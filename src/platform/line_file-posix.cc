/*
 * LineFile keeps one write-only descriptor and sends each line with write(2) until every byte is
 * out, so nothing is held back. Each opening call first closes what was open. Each failure keeps
 * its errno in hostError_ and returns the DOS number. OpenAppend, CreateFresh and WriteLine first
 * ask the fault seam under faultName_.
 */
#include "platform/line_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/links.h"
#include "platform/run_error.h"

namespace {

// The descriptor of a file opened without waiting, then made blocking again
// so that writes are complete. A link another user planted is not followed.
int OpenWithoutWaiting(const std::string& path, int flags) {
  const int fd = OpenUnplanted(path, flags | O_WRONLY | O_CLOEXEC | O_NONBLOCK, 0666);
  // Blocking mode is restored after the open, so a full pipe or a slow device waits instead of
  // giving EAGAIN partway through a line.
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

LineFile::~LineFile() { (void)Close(); }

int LineFile::Failed(int err) {
  hostError_ = err;
  return DosErrorFromErrno(err);
}

LineFile& LineFile::operator=(LineFile&& other) noexcept {
  if (this != &other) {
    (void)Close();
    faultName_ = other.faultName_;
    fd_ = other.fd_;
    hostError_ = other.hostError_;
    // The source gives up its descriptor, so only one object ever closes it.
    other.fd_ = -1;
  }
  return *this;
}

int LineFile::OpenAppend(const std::string& path) {
  (void)Close();
  if (int fault = InjectedFault("File::Open")) return Failed(fault);
  fd_ = OpenWithoutWaiting(path, O_APPEND | O_CREAT);
  return fd_ >= 0 ? 0 : Failed(errno);
}

int LineFile::CreateFresh(const std::string& path) {
  (void)Close();
  if (int fault = InjectedFault("File::Open")) return Failed(fault);
  std::string fresh;
  // Names are path.<pid>-<attempt>, e.g. log.4711-0, then log.4711-1. O_EXCL makes an existing
  // name fail with EEXIST and move on to the next; attempt 100 failing too is returned as an
  // error.
  for (int attempt = 0; fd_ < 0; ++attempt) {
    fresh = path + "." + std::to_string(getpid()) + "-" + std::to_string(attempt);
    fd_ = OpenWithoutWaiting(fresh, O_CREAT | O_EXCL | O_NOFOLLOW);
    if (fd_ < 0 && (errno != EEXIST || attempt >= 100)) return Failed(errno);
  }
  // If the rename fails, the fresh file is closed and unlinked, and ReplacePath's code is returned
  // as it came, with hostError_ untouched.
  if (const int rc = ReplacePath(fresh, path); rc != 0) {
    (void)Close();
    unlink(fresh.c_str());
    return rc;
  }
  return 0;
}

int LineFile::WriteTo(int fd) {
  (void)Close();
  // A duplicate is taken, so Close never closes the caller's descriptor.
  fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return fd_ >= 0 ? 0 : Failed(errno);
}

int LineFile::WriteLine(std::string_view text) {
  if (fd_ < 0) return kDosBadHandle;
  if (int fault = InjectedFault(faultName_)) return Failed(fault);
  std::string line(text);
  line += '\n';
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(errno);
    }
    // A write of zero bytes would loop forever, so it is reported as a write error.
    if (n == 0) return kDosWriteError;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

int LineFile::Close() {
  if (fd_ < 0) return 0;
  const int rc = close(fd_);
  fd_ = -1;
  // fd_ is reset before the check, so the descriptor is never closed twice; EINTR counts as
  // closed.
  return rc == 0 || errno == EINTR ? 0 : Failed(errno);
}
