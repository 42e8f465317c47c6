#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// A fresh scratch folder, made current for the test's lifetime and removed
/// afterwards.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

/// Sets (or, given no value, unsets) an environment variable for the scope's
/// lifetime, then puts the old value back (or unsets it).
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::optional<std::string>& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

/// Writes `content` to `path`, making parent directories.
void WriteFile(const std::string& path, const std::string& content);
/// The whole file, or empty when it cannot be read.
std::string ReadFile(const std::string& path);
/// Names in a directory, sorted.
std::vector<std::string> ListDirectory(const std::string& path);
/// Runs a shell command; returns its exit status and fills `output` with its
/// standard output and error.
int RunShell(const std::string& command, std::string* output = nullptr);
/// Path of a built program (velm, velmsum) in the build tree.
std::string BuiltProgram(const std::string& name);
/// Path below the source tree.
std::string SourcePath(const std::string& relative);
/// Polls `ready` until it holds or `limit` has passed; whether it holds. The
/// limit is only there so that a broken test ends: a slow machine must never
/// reach it.
bool WaitUntil(const std::function<bool()>& ready,
               std::chrono::seconds limit = std::chrono::seconds(60));
/// WaitUntil the file exists: the handshake of a child that has started.
bool WaitForFile(const std::string& path, std::chrono::seconds limit = std::chrono::seconds(60));
