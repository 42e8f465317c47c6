#include "platform/worker_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

TEST(WorkerProcess, RunsTheBodyInACopyAndCollectsItsCodeAndOutput) {
  Capture capture;
  int changedHere = 0;
  WorkerProcess worker;
  ASSERT_EQ(0, worker.Start([&] {
    changedHere = 1;  // in the copy only
    SendOutputTo(capture.Descriptor());
    std::printf("to standard output\n");
    std::fflush(stdout);
    std::fprintf(stderr, "to standard error\n");
    return 3;
  }));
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

TEST(WorkerProcess, ProcessorsAreCounted) { EXPECT_GE(ProcessorCount(), 1); }

}  // namespace
