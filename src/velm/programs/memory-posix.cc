#include <chrono>
#include <fstream>
#include <string>

#include "velm/programs/memory.h"

namespace {

/// MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
uint64_t ReadMemAvailable() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kilobytes = 0;
  std::string unit;
  while (in >> key >> kilobytes) {
    if (key == "MemAvailable:") return kilobytes * 1024;
    std::getline(in, unit);
  }
  return 0;
}

}  // namespace

uint64_t HostMemory::ChildMemoryBytes() {
  // Shown for every candidate; the figure need not be fresher than a second.
  using Clock = std::chrono::steady_clock;
  static Clock::time_point readAt;
  static uint64_t cached = 0;
  static bool valid = false;
  const Clock::time_point now = Clock::now();
  if (!valid || now - readAt >= std::chrono::seconds(1)) {
    cached = ReadMemAvailable();
    readAt = now;
    valid = true;
  }
  return cached;
}

MemoryServices& DefaultMemory() {
  static HostMemory host;
  return host;
}
