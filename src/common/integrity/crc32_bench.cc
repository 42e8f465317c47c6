// Throughput of Crc32Update against zlib's crc32 on the same buffer.
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/integrity/crc32.h"

namespace {

constexpr size_t kBufferBytes = size_t{256} << 20;
constexpr size_t kChunkBytes = size_t{1} << 20;

template <typename Fold>
double MegabytesPerSecond(const std::vector<unsigned char>& buffer, Fold fold, uint32_t* result) {
  auto start = std::chrono::steady_clock::now();
  uint32_t value = 0xFFFFFFFFu;
  for (size_t offset = 0; offset < buffer.size(); offset += kChunkBytes) {
    value = fold(value, buffer.data() + offset, kChunkBytes);
  }
  std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  *result = ~value;
  return static_cast<double>(buffer.size()) / (1024.0 * 1024.0) / seconds.count();
}

}  // namespace

int main() {
  std::vector<unsigned char> buffer(kBufferBytes);
  // A fixed-seed linear congruential generator fills the buffer, so both folds see the same data
  // on every run.
  uint32_t seed = 12345;
  for (auto& byte : buffer) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(seed >> 16);
  }
  uint32_t ours = 0;
  uint32_t theirs = 0;
  auto oursFold = [](uint32_t v, const unsigned char* p, size_t n) { return Crc32Update(v, p, n); };
  // zlib's crc32 is complemented on the way in and out to match the uncomplemented running value
  // Crc32Update takes and returns.
  auto zlibFold = [](uint32_t v, const unsigned char* p, size_t n) {
    return ~static_cast<uint32_t>(crc32(~v, p, static_cast<uInt>(n)));
  };
  // One warm-up pass each, so both read the buffer from the same cache state.
  MegabytesPerSecond(buffer, oursFold, &ours);
  MegabytesPerSecond(buffer, zlibFold, &theirs);
  double oursRate = MegabytesPerSecond(buffer, oursFold, &ours);
  double zlibRate = MegabytesPerSecond(buffer, zlibFold, &theirs);
  std::printf("buffer       %zu MB\n", kBufferBytes >> 20);
  std::printf("Crc32Update  %8.1f MB/s  crc %08X\n", oursRate, ours);
  std::printf("zlib crc32   %8.1f MB/s  crc %08X\n", zlibRate, theirs);
  std::printf("ratio        %8.2f\n", oursRate / zlibRate);
  // The exit status is 1 when the two folds disagree on the CRC.
  return ours == theirs ? 0 : 1;
}
