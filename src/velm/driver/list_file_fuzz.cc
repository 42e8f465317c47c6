// An "@" list file written from the input: reading it never crashes and
// gives back every line that names something, in order, trimmed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text/text.h"
#include "ui/screen.h"
#include "velm/driver/walk.h"
#include "velm/run.h"

namespace {

// One scratch file for the whole fuzzing process, removed at its end.
const std::string& ListPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/velm-list-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { unlink(ListPath().c_str()); });
    return pattern;
  }();
  return path;
}

// The lines as the list reader should give them back.
std::vector<std::string> ExpectedSpecs(const std::string& input) {
  std::vector<std::string> specs;
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = Trim(std::string_view(input).substr(start, end - start));
    std::string spec;
    for (char c : line) {
      if (!(c == '/' && !spec.empty() && spec.back() == '/')) spec += c;
    }
    if (!spec.empty()) specs.push_back(spec);
    start = end + 1;
  }
  return specs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  FILE* file = std::fopen(ListPath().c_str(), "wb");
  if (!file) std::abort();
  if (std::fwrite(input.data(), 1, input.size(), file) != input.size()) std::abort();
  std::fclose(file);

  MemoryScreen screen;
  Run run;
  run.screen = &screen;
  run.report.console = &screen;
  run.specs.arguments = {"@" + ListPath(), "after"};
  std::vector<std::string> specs;
  std::string spec;
  while (NextSpec(run, &spec)) specs.push_back(spec);
  if (run.specs.listFile) __builtin_trap();
  if (specs.empty() || specs.back() != "after") __builtin_trap();
  specs.pop_back();
  if (specs != ExpectedSpecs(input)) __builtin_trap();
  return 0;
}
