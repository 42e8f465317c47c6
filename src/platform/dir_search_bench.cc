// Lists a directory of 10,000 entries: one wildcard search over all of them,
// and 1,000 case-blind single-name lookups (each lists the directory once).
// Prints the figures and the cost per listed entry, which stays flat when the
// search is linear.

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/dir_search.h"
#include "platform/files.h"

namespace {

constexpr int kEntries = 10000;
constexpr int kLookups = 1000;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
  char pattern[] = "/tmp/dir_search_bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  for (int i = 0; i < kEntries; ++i) {
    File f;
    if (f.Open(dir + "/file" + std::to_string(i) + ".zip", File::Mode::kCreate) != 0) {
      std::fprintf(stderr, "cannot create the test files in %s\n", dir.c_str());
      return 1;
    }
  }

  auto start = std::chrono::steady_clock::now();
  size_t found = FindEntries(dir + "/*.*", 0).size();
  double all = Seconds(start);

  start = std::chrono::steady_clock::now();
  size_t hits = 0;
  for (int i = 0; i < kLookups; ++i) {
    hits += FindEntries(dir + "/FILE" + std::to_string(i * 7) + ".ZIP", 0).size();
  }
  double lookups = Seconds(start);

  std::printf("entries in directory:           %d\n", kEntries);
  std::printf("FindEntries(\"*.*\"):             %.2f ms for %zu entries (%.0f ns per entry)\n",
              all * 1e3, found, all * 1e9 / kEntries);
  std::printf(
      "%d single-name lookups:       %.2f ms, %.3f ms each (%.0f ns per listed entry), "
      "%zu found\n",
      kLookups, lookups * 1e3, lookups * 1e3 / kLookups,
      lookups * 1e9 / (static_cast<double>(kLookups) * kEntries), hits);

  // Scratch files of the benchmark: whatever stays is harmless.
  for (int i = 0; i < kEntries; ++i) (void)DeletePath(dir + "/file" + std::to_string(i) + ".zip");
  (void)RemoveDirectory(dir);
  return 0;
}
