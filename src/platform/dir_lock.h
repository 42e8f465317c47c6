#pragma once

#include <string>

/// An exclusive lock on a directory, held while one archive of that directory
/// is converted, so that two runs never pack into the same "$VELMTMP" file
/// there. It is an advisory lock on the directory itself: nothing is written,
/// and the lock of a process that died is free again. A lock that cannot be
/// taken at all (flock unsupported, as on some NFS mounts: ENOLCK, EOPNOTSUPP)
/// is kFailed, with the reason in FailureText.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  enum class Result { kAcquired, kBusy, kFailed };
  /// Takes the lock of `dir` without waiting.
  [[nodiscard]] Result Acquire(const std::string& dir);
  void Release();
  bool Held() const { return fd_ >= 0; }
  /// Why the last Acquire gave kFailed, in the system's words.
  std::string FailureText() const;

 private:
  int fd_ = -1;
  int error_ = 0;
};
