// Runs the fuzz targets on random input, so that every test run exercises
// them without a libFuzzer build.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "test_util.h"

// Each included fuzz source defines LLVMFuzzerTestOneInput; renaming it before each include gives
// three separate functions in one test binary.
#define LLVMFuzzerTestOneInput FuzzClassifyLine
#include "velm/config/classify_line_fuzz.cc"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzSfxLine
#include "velm/config/sfx_line_fuzz.cc"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzSwitches
#include "velm/config/switches_fuzz.cc"
#undef LLVMFuzzerTestOneInput

namespace {

/// Lines built from pieces that the parsers care about, mixed with any bytes.
class LineMaker {
 public:
  // A seeded generator makes each test see the same lines on every run, so a failure repeats.
  explicit LineMaker(uint32_t seed) : random_(seed) {}

  // Builds 0 to 11 parts; one part in four is a random byte, the rest are pieces of keys,
  // switches, numbers and separators.
  std::string Next() {
    static const char* const kPieces[] = {
        "ARC=",       "UNARC=",     "DEFAULT=", "BADDIR=",    "VIRUSDIR=", "SWITCH=",   "FIXER=",
        "SCANOPT=",   "AGE=",       "PRE=",     "MID=",       "POST=",     "SFX=",      "NONSFX=",
        "NESTEDSFX=", "WORKDRIVE=", "NESTED=",  "TIMEOUT=",   "VERIFY=",   "zip",       "EXE",
        "/",          "/E",         "/D",       "/A+",        "/r-",       "/Y",        "/L",
        "^",          "^@",         "#",        "#65#",       "$",         "$7FFFFFFF", "-",
        "+",          "0",          "12",       "4294967296", " ",         "  ",        "\t",
        "\r",         "=",          ";",        "%",          "%PATH%",    "%NOPE%",    "..",
        ".",          "/tmp",       "\xc3\xa9", "\xff",       ""};
    std::string line;
    const int parts = Below(12);
    for (int i = 0; i < parts; ++i) {
      if (Below(4) == 0) {
        line += static_cast<char>(Below(256));
      } else {
        const char* piece = kPieces[Below(std::size(kPieces))];
        // The empty piece adds a single zero byte, which an empty C string cannot hold itself.
        line += *piece ? std::string(piece) : std::string(1, '\0');
      }
    }
    return line;
  }

 private:
  int Below(size_t n) { return static_cast<int>(random_() % n); }
  std::mt19937 random_;
};

using FuzzTarget = int (*)(const uint8_t*, size_t);

void RunRandomLines(FuzzTarget target, uint32_t seed, int count) {
  LineMaker maker(seed);
  for (int i = 0; i < count; ++i) {
    const std::string line = maker.Next();
    SCOPED_TRACE(::testing::PrintToString(line));
    // Every target must return 0; the trace prints the line escaped, so a failing input can be
    // copied out.
    EXPECT_EQ(0, target(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
  }
}

// Each target gets its own seed, 1, 2 and 3, so the three see different line sequences.
TEST(FuzzTargets, ClassifyLineOnRandomLines) {
  ScopedTempDir dir;
  RunRandomLines(FuzzClassifyLine, 1, 3000);
}

TEST(FuzzTargets, SfxLineOnRandomLines) { RunRandomLines(FuzzSfxLine, 2, 3000); }

TEST(FuzzTargets, SwitchesOnRandomLines) {
  ScopedTempDir dir;
  RunRandomLines(FuzzSwitches, 3, 3000);
}

}  // namespace
