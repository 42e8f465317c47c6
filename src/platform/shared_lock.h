#pragma once

/// A lock that the worker processes of one run share: made before they are
/// forked, held while one of them rewrites a file that another may rewrite at
/// the same time (the origin list of a directory). A holder that dies leaves
/// it free.
class SharedLock {
 public:
  /// Throws RunError when the system gives no shared memory for it.
  SharedLock();
  ~SharedLock();
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

  void Lock();
  void Unlock();

 private:
  void* mutex_ = nullptr;
};

/// Holds `lock` for its lifetime; a null lock (one process, nothing shared)
/// holds nothing.
class SharedLockHolder {
 public:
  explicit SharedLockHolder(SharedLock* lock) : lock_(lock) {
    if (lock_) lock_->Lock();
  }
  ~SharedLockHolder() {
    if (lock_) lock_->Unlock();
  }
  SharedLockHolder(const SharedLockHolder&) = delete;
  SharedLockHolder& operator=(const SharedLockHolder&) = delete;

 private:
  SharedLock* lock_;
};
