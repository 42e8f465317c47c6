#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/redirect.h"
#include "platform/run_error.h"

namespace {

constexpr char kEndOfFile = 0x1A;
constexpr off_t kEndOfFileWindow = 128;

bool IsNulDevice(std::string_view name) {
  if (name.size() != 3) return false;
  return (name[0] | 0x20) == 'n' && (name[1] | 0x20) == 'u' && (name[2] | 0x20) == 'l';
}

// DOS text files may end with a Ctrl-Z; appended output goes in front of the
// first one within the last 128 bytes, which is cut off.
void CutAtEndOfFileMark(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
  off_t start = st.st_size > kEndOfFileWindow ? st.st_size - kEndOfFileWindow : 0;
  char tail[kEndOfFileWindow];
  ssize_t n = pread(fd, tail, static_cast<size_t>(st.st_size - start), start);
  if (n <= 0) return;
  const void* mark = std::memchr(tail, kEndOfFile, static_cast<size_t>(n));
  if (mark) {
    off_t at = start + (static_cast<const char*>(mark) - tail);
    if (ftruncate(fd, at) != 0) return;
  }
}

int OpenTarget(const std::string& file, bool output, bool append) {
  std::string path = IsNulDevice(file) ? "/dev/null" : file;
  if (!output) return open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (append) {
    int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      CutAtEndOfFileMark(fd);
      return fd;
    }
  }
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

}  // namespace

void RedirectHandle(int handle, bool output, const std::string& file, RedirectionRecord& record,
                    bool append) {
  if (handle == 1) std::fflush(stdout);
  int fd = OpenTarget(file, output, append);
  if (fd < 0) fd = open("/dev/null", (output ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) VELM_RUN_ERROR(kDosReadError, "cannot open the null device for " + file);
  int saved = fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (saved < 0 || dup2(fd, handle) < 0) {
    int err = errno;
    close(fd);
    if (saved >= 0) close(saved);
    VELM_RUN_ERROR(DosErrorFromErrno(err),
                   "cannot redirect handle " + std::to_string(handle) + " to " + file);
  }
  record.handle = handle;
  record.saved = saved;
  record.file = fd;
}

void RestoreHandle(RedirectionRecord record) {
  if (record.handle == 255) return;
  if (record.handle == 1) std::fflush(stdout);
  if (record.saved >= 0) {
    dup2(record.saved, record.handle);
    close(record.saved);
  }
  if (record.file >= 0) close(record.file);
}
