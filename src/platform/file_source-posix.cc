/*
 * Gives FileSource its POSIX body. Open checks a path with a non-blocking open and fstat, and
 * keeps the descriptor, path and size only when the path is a regular file. ReadAt then serves
 * positioned reads bounded by that recorded size. The path is kept so that a failing read can name
 * the file in its RunError.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_source.h"
#include "platform/run_error.h"

bool FileSource::Open(const std::string& path, std::string* error) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.IsOpen()) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0) {
    *error = "cannot read the size of " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = "cannot read " + path + ": not a regular file";
    return false;
  }
  // Members change only after every check has passed, so a failed Open leaves any earlier
  // descriptor, path and size in place.
  fd_ = std::move(fd);
  path_ = path;
  size_ = static_cast<uint64_t>(info.st_size);
  return true;
}

size_t FileSource::ReadAt(uint64_t offset, void* buffer, size_t count) {
  size_t done = 0;
  // The loop stops at the size recorded by Open, so an offset at or past it returns 0 without
  // calling pread.
  while (done < count && offset + done < size_) {
    const ssize_t n = pread(fd_.Get(), static_cast<char*>(buffer) + done, count - done,
                            static_cast<off_t>(offset + done));
    // A zero read before the recorded size means the file now ends earlier; the short count is
    // returned.
    if (n == 0) break;
    if (n < 0) {
      // Interrupted by a signal: the same remaining range is asked for again.
      if (errno == EINTR) continue;
      const int err = errno;
      VELM_RUN_ERROR(DosErrorFromErrno(err), "cannot read " + path_ + ": " + std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  return done;
}
