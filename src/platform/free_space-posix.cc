/*
 * Free bytes are statvfs's free blocks for unprivileged users times the fragment size; -1 when
 * statvfs fails.
 */
#include <sys/statvfs.h>

#include "platform/free_space.h"

int64_t FreeBytes(const std::string& path) {
  struct statvfs fs;
  if (statvfs(path.c_str(), &fs) != 0) return -1;
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}
