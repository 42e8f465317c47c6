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
  const auto now = std::chrono::steady_clock::now();
  if (!read_ || now - readAt_ >= std::chrono::seconds(1)) {
    available_ = ReadMemAvailable();
    readAt_ = now;
    read_ = true;
  }
  return available_;
}

MemoryServices& DefaultMemory() {
  static HostMemory host;
  return host;
}
