#include "platform/worker_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "test_util.h"

namespace {

TEST(WorkerProcess, RunsTheBodyInACopyAndCollectsItsCodeAndOutput) {
  Capture capture;
  int changedHere = 0;
  WorkerProcess worker;
  const auto body = [&] {
    changedHere = 1;  // in the copy only
    SendOutputTo(capture.Descriptor());
    std::printf("to standard output\n");
    std::fflush(stdout);
    std::fprintf(stderr, "to standard error\n");
    return 3;
  };
  ASSERT_EQ(0, worker.Start(body, {capture.Descriptor()}));
  const WorkerEnd end = worker.Wait();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(3, end.code);
  EXPECT_EQ(0, changedHere);
  EXPECT_EQ("to standard output\nto standard error\n", capture.Contents());
  EXPECT_FALSE(worker.Running());
}

TEST(WorkerProcess, StopEndsAWorkerThatWaitsAndAnEndIsSeenOnce) {
  WorkerProcess worker;
  ASSERT_EQ(0, worker.Start([] {
    pause();
    return 0;
  }));
  WorkerEnd end;
  EXPECT_FALSE(worker.Ended(&end));
  worker.Stop();
  while (!worker.Ended(&end)) WaitForAnyWorker({&worker}, 1000);
  EXPECT_FALSE(end.exited);
  EXPECT_EQ(SIGTERM, end.code);
  EXPECT_FALSE(worker.Ended(&end));
}

TEST(WorkerProcess, WaitForAnyWakesForTheOneThatEnded) {
  WorkerProcess slow, quick;
  ASSERT_EQ(0, slow.Start([] {
    pause();
    return 0;
  }));
  ASSERT_EQ(0, quick.Start([] { return 0; }));
  // Generous: the wait returns as soon as the quick one is gone.
  EXPECT_TRUE(WaitForAnyWorker({&slow, &quick}, 60000));
  WorkerEnd end;
  EXPECT_TRUE(quick.Ended(&end));
  EXPECT_FALSE(slow.Ended(&end));
  // The destructor stops and collects the one still waiting.
}

// A lock belongs to the open file: had the copy kept this process's
// descriptor, the lock would outlive this process's release of it, even for
// a moment after the copy was made.
TEST(WorkerProcess, ACopyHoldsNoDescriptorButThoseKept) {
  ScopedTempDir scratch;
  const std::string path = scratch.path() + "/locked";
  const int locked = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(locked, 0);
  ASSERT_EQ(0, flock(locked, LOCK_EX));
  const int plain = open(path.c_str(), O_RDONLY);  // without O_CLOEXEC
  ASSERT_GE(plain, 0);
  Capture kept;
  const auto body = [&] {
    const auto state = [](int fd) { return fcntl(fd, F_GETFD) == -1 ? "closed " : "open "; };
    (void)kept.Write(std::string(state(locked)) + state(plain) + state(kept.Descriptor()) +
                     state(STDERR_FILENO));
    pause();
    return 0;
  };
  WorkerProcess worker;
  ASSERT_EQ(0, worker.Start(body, {kept.Descriptor()}));
  close(locked);
  close(plain);
  const int again = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(0, flock(again, LOCK_EX | LOCK_NB)) << "the worker still holds the lock";
  close(again);

  ASSERT_TRUE(WaitUntil([&] { return !kept.Contents().empty(); }));
  EXPECT_EQ("closed closed open open ", kept.Contents());
  EXPECT_TRUE(worker.Running());
}

TEST(WorkerProcess, ProcessorsAreCounted) { EXPECT_GE(ProcessorCount(), 1); }

}  // namespace
