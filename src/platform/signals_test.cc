#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

void SayRestored() {
  const char text[] = "terminal restored\n";
  (void)!write(2, text, sizeof text - 1);
}

TEST(SignalsTest, HandlersRecordAndTheSecondTerminationEndsTheProcess) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        SetEmergencyAction(SayRestored);
        raise(SIGINT);
        raise(SIGINT);
        if (InterruptCount() != 2 || TerminationSignal() != 0) _exit(1);
        raise(SIGHUP);
        if (TerminationSignal() != SIGHUP) _exit(2);
        raise(SIGTERM);
        _exit(3);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "terminal restored");
}

TEST(SignalsTest, WaitsAreInterruptedNotRestarted) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        // A SIGTERM during a blocking read must end the read (EINTR); if the
        // read were restarted it would end only when the sender exits.
        int fds[2];
        if (pipe(fds) != 0) _exit(1);
        if (fork() == 0) {
          usleep(200000);
          kill(getppid(), SIGTERM);
          usleep(200000);
          _exit(0);
        }
        close(fds[1]);
        char c;
        ssize_t n = read(fds[0], &c, 1);
        _exit(n < 0 && errno == EINTR && TerminationSignal() == SIGTERM ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
