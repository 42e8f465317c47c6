/*
 * Tests that Crc32Update gives well-known CRC-32 check values and agrees with zlib's crc32 on
 * random data. It also checks that cutting the input at any point and folding the pieces gives the
 * same value as folding the whole. A zero-length fold must leave any running value unchanged.
 */
#include "common/integrity/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

uint32_t Crc32(const std::string& text) {
  return ~Crc32Update(0xFFFFFFFFu, text.data(), text.size());
}

TEST(Crc32Test, PublishedValues) {
  EXPECT_EQ(0xCBF43926u, Crc32("123456789"));
  EXPECT_EQ(0x00000000u, Crc32(""));
  EXPECT_EQ(0x414FA339u, Crc32("The quick brown fox jumps over the lazy dog"));
}

TEST(Crc32Test, PiecesFoldLikeTheWhole) {
  std::mt19937 random(7);
  std::vector<unsigned char> data(10000);
  for (auto& byte : data) byte = static_cast<unsigned char>(random());
  uint32_t whole = Crc32Update(0xFFFFFFFFu, data.data(), data.size());
  // zlib started from 0 returns the final CRC, which is the complement of the running value.
  EXPECT_EQ(~whole, static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
  for (size_t cut : {size_t{0}, size_t{1}, size_t{7}, size_t{4096}, data.size()}) {
    uint32_t value = Crc32Update(0xFFFFFFFFu, data.data(), cut);
    value = Crc32Update(value, data.data() + cut, data.size() - cut);
    EXPECT_EQ(whole, value) << cut;
  }
  // Callers fold into any running value, not only the start value.
  EXPECT_EQ(0x12345678u, Crc32Update(0x12345678u, data.data(), 0));
}

}  // namespace
