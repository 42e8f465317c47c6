/*
 * Backs CapturedOutput with a temporary file. The file is emptied and rewound each time a child is
 * handed its descriptor, and Take reads it back from the start. SameTarget compares two streams by
 * device and inode.
 */
#include "platform/captured_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int CapturedOutput::Descriptor() {
  if (file_ == nullptr) {
    file_.reset(std::tmpfile());
    if (file_ == nullptr) return -1;
    // Close-on-exec keeps the scratch file from staying open in programs started later.
    fcntl(fileno(file_.get()), F_SETFD, FD_CLOEXEC);
  }
  const int fd = fileno(file_.get());
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) return -1;
  return fd;
}

std::string CapturedOutput::Take() {
  if (file_ == nullptr) return {};
  const int fd = fileno(file_.get());
  // The current offset is where writing stopped, so it gives the length to read.
  const off_t written = lseek(fd, 0, SEEK_CUR);
  if (written <= 0) return {};
  std::string text(static_cast<size_t>(written), '\0');
  const ssize_t got = pread(fd, text.data(), text.size(), 0);
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0 || got <= 0) return {};
  text.resize(static_cast<size_t>(got));
  return text;
}

bool SameTarget(FILE* a, FILE* b) {
  if (a == nullptr || b == nullptr) return false;
  struct stat sa {
  }, sb{};
  if (fstat(fileno(a), &sa) != 0 || fstat(fileno(b), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
