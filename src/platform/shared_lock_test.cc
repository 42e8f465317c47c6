#include "platform/shared_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Two processes add to one counter many times over, read and write apart:
// with the lock no addition is lost.
TEST(SharedLock, KeepsTwoProcessesApart) {
  SharedLock lock;
  auto* counter = static_cast<volatile long*>(
      mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(MAP_FAILED, static_cast<void*>(const_cast<long*>(counter)));
  *counter = 0;
  constexpr int kRounds = 20000;
  const pid_t child = fork();
  for (int i = 0; i < kRounds; ++i) {
    SharedLockHolder hold(&lock);
    const long seen = *counter;
    if (i % 64 == 0) sched_yield();
    *counter = seen + 1;
  }
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(2 * kRounds, *counter);
  munmap(const_cast<long*>(counter), sizeof(long));
}

TEST(SharedLock, AHolderThatDiesLeavesItFree) {
  SharedLock lock;
  const pid_t child = fork();
  if (child == 0) {
    lock.Lock();
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  { SharedLockHolder hold(&lock); }
  SharedLockHolder none(nullptr);
  SUCCEED();
}

}  // namespace
