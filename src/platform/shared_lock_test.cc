#include "platform/shared_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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

// The lock is taken by a process of its own, so that a lock left held fails
// the test within a bound instead of hanging it.
TEST(SharedLock, AHolderThatDiesLeavesItFree) {
  SharedLock lock;
  const pid_t holder = fork();
  if (holder == 0) {
    lock.Lock();
    _exit(0);
  }
  ASSERT_EQ(holder, waitpid(holder, nullptr, 0));
  const pid_t taker = fork();
  if (taker == 0) {
    { SharedLockHolder hold(&lock); }
    SharedLockHolder none(nullptr);
    _exit(0);
  }
  int status = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(ended = waitpid(taker, &status, WNOHANG) == taker) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(taker, SIGKILL);
    waitpid(taker, nullptr, 0);
  }
  ASSERT_TRUE(ended) << "the dead holder's lock was never given up";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
