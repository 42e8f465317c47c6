#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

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

RedirectionRecord::~RedirectionRecord() { RestoreHandle(*this); }

RedirectionRecord::RedirectionRecord(RedirectionRecord&& other) noexcept
    : handle(std::exchange(other.handle, 255)),
      saved(std::move(other.saved)),
      file(std::move(other.file)) {}

RedirectionRecord& RedirectionRecord::operator=(RedirectionRecord&& other) noexcept {
  if (this != &other) {
    RestoreHandle(*this);
    handle = std::exchange(other.handle, 255);
    saved = std::move(other.saved);
    file = std::move(other.file);
  }
  return *this;
}

void RedirectHandle(int handle, bool output, const std::string& file, RedirectionRecord& record,
                    bool append) {
  // A record still in use is undone first, so that nothing it holds leaks.
  RestoreHandle(record);
  if (handle == 1) std::fflush(stdout);
  Descriptor target(OpenTarget(file, output, append));
  if (!target.IsOpen()) target.Reset(open("/dev/null", (output ? O_WRONLY : O_RDONLY) | O_CLOEXEC));
  if (!target.IsOpen()) VELM_RUN_ERROR(kDosReadError, "cannot open the null device for " + file);
  Descriptor saved(fcntl(handle, F_DUPFD_CLOEXEC, 0));
  if (!saved.IsOpen() || dup2(target.Get(), handle) < 0) {
    const int error = errno;
    VELM_RUN_ERROR(DosErrorFromErrno(error),
                   "cannot redirect handle " + std::to_string(handle) + " to " + file);
  }
  record.handle = handle;
  record.saved = std::move(saved);
  record.file = std::move(target);
}

void RestoreHandle(RedirectionRecord& record) {
  if (record.handle == 255) return;
  if (record.handle == 1) std::fflush(stdout);
  // Nothing better can be done when the old handle cannot be put back: the
  // run goes on with the handle as the child left it.
  if (record.saved.IsOpen()) (void)dup2(record.saved.Get(), record.handle);
  record.saved.Reset();
  record.file.Reset();
  record.handle = 255;
}
