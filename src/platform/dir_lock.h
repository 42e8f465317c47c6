#pragma once

#include <string>

/// An exclusive lock on a directory's temporary archive names, held while one
/// archive of that directory is converted, so that two runs in the same
/// directory never pack into the same "$VELMTMP" file. A lock of a process
/// that died is free again. The lock file is removed on release.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  enum class Result { kAcquired, kBusy, kFailed };
  /// Takes the lock of `dir` without waiting.
  Result Acquire(const std::string& dir);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string path_;
};
