/*
 * Helpers for tests: a scratch directory made current for a test, a scoped environment variable,
 * whole-file writes and reads, sorted listings, shell runs with captured output, and polling
 * waits. ScopedTempDir changes the process's current directory, so relative paths in a test
 * resolve inside it until the destructor goes back to the previous one and removes it.
 */
#include "test_util.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

ScopedTempDir::ScopedTempDir() {
  std::string pattern = (fs::temp_directory_path() / "velm-test-XXXXXX").string();
  // mkdtemp fills in XXXXXX in place, hence the writable string.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  previous_ = fs::current_path().string();
  fs::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  // The error_code forms keep the destructor from throwing; leaving the directory comes before
  // removing it.
  fs::current_path(previous_, ec);
  // Read-only files and directories are made writable so that removal succeeds.
  RunShell("chmod -R u+rwx '" + path_ + "' 2>/dev/null");
  fs::remove_all(path_, ec);
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::optional<std::string>& value)
    : name_(name) {
  // Copied at once: a later setenv may invalidate the pointer getenv returned.
  if (const char* old = std::getenv(name)) {
    old_ = old;
    had_ = true;
  }
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  if (had_) setenv(name_.c_str(), old_.c_str(), 1);
  else unsetenv(name_.c_str());
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  // Open failures are not reported; nothing is written then.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A missing file leaves the buffer unopened; inserting it writes no characters and sets failbit
  // on `s`, so the result is empty.
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  // The iterator skips "." and ".." and throws filesystem_error for a missing path.
  for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

int RunShell(const std::string& command, std::string* output) {
  // Standard error is merged into what the pipe returns.
  std::string full = command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  int status = pclose(pipe);
  if (output) *output = text;
  // A command ended by a signal reports 128 plus its number, e.g. 137 for SIGKILL.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string BuiltProgram(const std::string& name) { return std::string(VELM_BINARY_DIR) + "/" + name; }

std::string SourcePath(const std::string& relative) {
  return std::string(VELM_SOURCE_DIR) + "/" + relative;
}

bool WaitUntil(const std::function<bool()>& ready, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    // The deadline is checked only after `ready` fails, so a condition met at the last moment
    // still counts; looks are 10 ms apart.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool WaitForFile(const std::string& path, std::chrono::seconds limit) {
  return WaitUntil([&path] { return fs::exists(path); }, limit);
}
