#include "platform/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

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
        // The sender repeats the signal until this process ends (its end of
        // `done` closes), so a slow start before the read cannot miss it.
        int fds[2];
        int done[2];
        if (pipe(fds) != 0 || pipe(done) != 0) _exit(1);
        const pid_t waiter = getpid();
        if (fork() == 0) {
          close(done[1]);
          pollfd ended = {};
          ended.fd = done[0];
          ended.events = POLLIN;
          while (poll(&ended, 1, 200) == 0) kill(waiter, SIGTERM);
          _exit(0);
        }
        close(done[0]);
        close(fds[1]);
        char c;
        ssize_t n = read(fds[0], &c, 1);
        _exit(n < 0 && errno == EINTR && TerminationSignal() == SIGTERM ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SignalsTest, AWriteToAClosedPipeFailsInsteadOfKilling) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        int fds[2];
        if (pipe(fds) != 0) _exit(1);
        close(fds[0]);
        const ssize_t n = write(fds[1], "x", 1);
        _exit(n < 0 && errno == EPIPE ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SignalsTest, ChildrenGetTheDefaultPipeSignalBack) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        // An ignored SIGPIPE would be inherited: `yes | head` in a hook would
        // then end with an error instead of quietly.
        ChildOutcome outcome = RunChild("/bin/sh", {"-c", "kill -PIPE $$"}, "", false, 20);
        _exit(outcome.returnWord == 0x0200 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
