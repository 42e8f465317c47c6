/*
 * Reads MemAvailable from /proc/meminfo and caches it in function statics for a second, so
 * frequent callers reread the file at most once a second.
 */
#include "platform/memory.h"

#include <chrono>
#include <fstream>
#include <string>

namespace {

/// MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
uint64_t ReadMemAvailable() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kilobytes = 0;
  std::string unit;
  // Each line is key, number and unit; getline skips the unit. A read that fails ends the loop,
  // giving 0.
  while (in >> key >> kilobytes) {
    if (key == "MemAvailable:") return kilobytes * 1024;
    std::getline(in, unit);
  }
  return 0;
}

}  // namespace

uint64_t AvailableMemoryBytes() {
  static std::chrono::steady_clock::time_point readAt;
  static uint64_t available = 0;
  static bool read = false;
  const auto now = std::chrono::steady_clock::now();
  if (!read || now - readAt >= std::chrono::seconds(1)) {
    available = ReadMemAvailable();
    readAt = now;
    read = true;
  }
  return available;
}
