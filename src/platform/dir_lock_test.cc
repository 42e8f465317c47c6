#include "platform/dir_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_util.h"

namespace {

// Checks three things: a second holder is turned away until the first releases, a process's death
// frees its lock, and a directory that cannot be opened fails.
TEST(DirectoryLock, SecondHolderIsBusyUntilTheFirstReleases) {
  ScopedTempDir dir;
  DirectoryLock first;
  DirectoryLock second;
  ASSERT_EQ(first.Acquire(dir.path()), DirectoryLock::Result::kAcquired);
  EXPECT_EQ(second.Acquire(dir.path()), DirectoryLock::Result::kBusy);
  first.Release();
  EXPECT_EQ(second.Acquire(dir.path()), DirectoryLock::Result::kAcquired);
  EXPECT_TRUE(ListDirectory(dir.path()).empty()) << "the lock leaves nothing behind";
}

TEST(DirectoryLock, LockOfAKilledProcessIsFree) {
  ScopedTempDir dir;
  const pid_t child = fork();
  // The child exits without releasing, and its exit status tells the parent whether it got the
  // lock.
  if (child == 0) {
    DirectoryLock lock;
    // Dies holding it; the file stays behind.
    _exit(lock.Acquire(dir.path()) == DirectoryLock::Result::kAcquired ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child held the lock";
  DirectoryLock lock;
  // The kernel closed the dead child's descriptor, so the lock is free.
  EXPECT_EQ(lock.Acquire(dir.path()), DirectoryLock::Result::kAcquired);
}

TEST(DirectoryLock, MissingDirectoryFails) {
  DirectoryLock lock;
  EXPECT_EQ(lock.Acquire("/nonexistent/velm/dir"), DirectoryLock::Result::kFailed);
}

}  // namespace
