// Ctrl-C, SIGTERM and SIGHUP in the middle of a run: the first Ctrl-C lets
// the archive under way finish and starts no other; a second one, or a
// termination signal, abandons it safely, cleans up and ends non-zero. A
// reader that goes away ends the run the same safe way.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "velm_fixture.h"

namespace e2e {
namespace {

class InterruptTest : public VelmTest {
 protected:
  InterruptTest() {
    // An unpacker that says it has started and goes on once the test lets it
    // (or after a minute, should the test never do so).
    WriteFile(cfgDir_ + "/slowunzip",
              "#!/bin/sh\ntouch " + ShellQuote(started_) + "\ni=0\n" +
                  "while [ ! -e " + ShellQuote(go_) + " ] && [ $i -lt 1200 ]; do\n" +
                  "  sleep 0.05; i=$((i + 1))\ndone\nexec unzip -o -qq \"$@\"\n");
    WriteFile(go_, "");
    fs::permissions(cfgDir_ + "/slowunzip", fs::perms::owner_all);
    config_ = "UNARC=ZIP " + cfgDir_ + "/slowunzip %1\nARC=7Z 7zz a -t7z -sae -bso0 -bsp0 %1\n" +
              "DEFAULT=7Z\nSWITCH=/Y-\n";
    for (int i = 0; i < 3; ++i) {
      Pack(Arc("a" + std::to_string(i) + ".zip"), SomeFiles());
      originals_.push_back(ReadFile(Arc("a" + std::to_string(i) + ".zip")));
    }
  }

  // Sends the signals while the first archive is being unpacked. A first
  // Ctrl-C counts once velm shows that it will stop after this archive; the
  // unpacker then goes on. Any other stop must end the unpacker on its own.
  void SendWhileRunning(std::vector<int> signals) {
    fs::remove(started_);
    fs::remove(go_);
    whileRunning_ = [this, signals](pid_t pid) {
      ASSERT_TRUE(WaitForFile(started_)) << "the unpacker never started";
      const std::string transcript = root_ + "/velm.err";
      bool interrupted = false;
      for (int sig : signals) {
        kill(pid, sig);
        if (sig == SIGINT && !interrupted) {
          ASSERT_TRUE(WaitUntil([&transcript] {
            return ReadFile(transcript).find("Ctrl-C: stopping after") != std::string::npos;
          })) << ReadFile(transcript);
          interrupted = true;
        }
      }
      if (signals == std::vector<int>{SIGINT}) WriteFile(go_, "");
    };
  }

  bool Untouched(int i) {
    return ReadFile(Arc("a" + std::to_string(i) + ".zip")) == originals_[i];
  }

  // Runs velm with standard output a pipe that nobody reads any more and
  // standard error to a file; returns its exit code, or 128 + the signal
  // that ended it.
  int VelmIntoClosedPipe(const std::vector<std::string>& args) {
    WriteFile(cfgDir_ + "/VELM.CFG", config_);
    const std::string program = BuiltProgram("velm");
    std::vector<std::string> env;
    for (const auto& [name, value] : env_) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "no pipe";
      return -1;
    }
    close(fds[0]);
    const std::string errPath = root_ + "/velm.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(),
                                    envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << program;
      return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    screen_ = ReadFile(errPath);
    fs::remove(errPath);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const std::string started_ = root_ + "/started";  ///< the unpacker has started
  const std::string go_ = root_ + "/go";            ///< the unpacker may go on
  std::string config_;
  std::vector<std::string> originals_;
  std::string screen_;  ///< the transcript of VelmIntoClosedPipe
};

// The run says how much it left alone, the next specification's archive
// included, and ends as a stopped run does once it has finished cleanly.
TEST_F(InterruptTest, FirstInterruptFinishesTheArchiveUnderWay) {
  Pack(Arc("later/b.zip"), SomeFiles());
  SendWhileRunning({SIGINT});
  const VelmResult result = Velm({Arc("*.zip"), Arc("later/*.zip")}, config_);
  EXPECT_EQ(130, result.exitCode) << result.screen;
  EXPECT_NE(std::string::npos, result.screen.find(SummaryLine("Not taken up:", 3, 5)))
      << result.screen;
  EXPECT_TRUE(fs::exists(Arc("later/b.zip")));
  EXPECT_EQ(SomeFiles(), Unpack(Arc("a0.7z")));
  EXPECT_FALSE(fs::exists(Arc("a0.zip")));
  EXPECT_TRUE(Untouched(1));
  EXPECT_TRUE(Untouched(2));
  EXPECT_FALSE(fs::exists(Arc("a1.7z")));
  EXPECT_NE(std::string::npos, result.screen.find(SummaryLine("Converted: ", 1)));
  ExpectNoLeftovers();
}

TEST_F(InterruptTest, SecondInterruptAbandonsTheArchiveUnderWay) {
  SendWhileRunning({SIGINT, SIGINT});
  const VelmResult result = Velm({Arc("*.zip")}, config_);
  EXPECT_EQ(128 + SIGINT, result.exitCode) << result.screen;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Untouched(i)) << i;
  EXPECT_FALSE(fs::exists(Arc("a0.7z")));
  ExpectNoLeftovers();
}

// A second Ctrl-C after the packer has written the new archive, while it or
// the verification is still under way: the temporary archive goes too.
class LateInterruptTest : public InterruptTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(LateInterruptTest, SecondInterruptLeavesNoTemporaryArchive) {
  const std::string step = GetParam();
  // The real archiver's work, then a wait like slowunzip's.
  WriteFile(cfgDir_ + "/slow7zz", "#!/bin/sh\n7zz \"$@\" || exit $?\ntouch " +
                                      ShellQuote(started_) + "\ni=0\nwhile [ ! -e " +
                                      ShellQuote(go_) + " ] && [ $i -lt 1200 ]; do\n" +
                                      "  sleep 0.05; i=$((i + 1))\ndone\n");
  fs::permissions(cfgDir_ + "/slow7zz", fs::perms::owner_all);
  const std::string slow = cfgDir_ + "/slow7zz";
  config_ = "UNARC=ZIP unzip -o -qq %1\nDEFAULT=7Z\nSWITCH=/Y-\n" +
            (step == std::string("packing") ? "ARC=7Z " + slow + " a -t7z -bso0 -bsp0 %1\n"
                                            : "ARC=7Z 7zz a -t7z -bso0 -bsp0 %1\nUNARC=7Z " + slow +
                                                  " x -y -bso0 -bsp0 %1\nVERIFY=ON\n"
                                                  // Else the content is read in-process.
                                                  "CHECK=LIST\n");
  SendWhileRunning({SIGINT, SIGINT});

  const VelmResult result = Velm({Arc("*.zip")}, config_);

  EXPECT_EQ(128 + SIGINT, result.exitCode) << result.screen;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Untouched(i)) << i;
  EXPECT_FALSE(fs::exists(Arc("a0.7z")));
  ExpectNoLeftovers();
}

INSTANTIATE_TEST_SUITE_P(Steps, LateInterruptTest, ::testing::Values("packing", "verifying"));

TEST_F(InterruptTest, TerminationSignalsCleanUpTheSameWay) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SendWhileRunning({sig});
    const VelmResult result = Velm({Arc("*.zip")}, config_);
    EXPECT_EQ(128 + sig, result.exitCode) << sig << "\n" << result.screen;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Untouched(i)) << sig << " " << i;
    ExpectNoLeftovers();
  }
}

TEST_F(InterruptTest, TerminationDuringTheWalkEndsAtTheNextDirectory) {
  // No child runs, so only the walk itself can notice the signal. Every
  // directory holds an archive older than AGE= allows, which the walk records
  // in VELMJSON: a named pipe read here. The first record says the walk is
  // under way; with nothing more read until the signal is sent, the walk
  // stops at the pipe's capacity, long before its last directory.
  constexpr int kDirectories = 2000;
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  for (int i = 0; i < kDirectories; ++i) {
    const std::string archive = Arc("tree/d" + std::to_string(i) + "/old.zip");
    WriteFile(archive, "old");
    fs::last_write_time(archive, old);
  }
  const std::string records = root_ + "/records";
  ASSERT_EQ(0, mkfifo(records.c_str(), 0644));
  const int reader = open(records.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_LE(0, reader);
  env_["VELMJSON"] = records;
  whileRunning_ = [reader](pid_t pid) {
    pollfd first{reader, POLLIN, 0};
    EXPECT_LT(0, poll(&first, 1, 60000)) << "the walk recorded nothing";
    kill(pid, SIGTERM);
    // Read to the end, so that velm is never held up on its way out.
    fcntl(reader, F_SETFL, 0);
    char buffer[4096];
    while (read(reader, buffer, sizeof buffer) > 0) {
    }
  };
  const VelmResult result = Velm({"/R", Arc("tree/*.zip")}, config_ + "AGE=30\n");
  close(reader);
  EXPECT_EQ(128 + SIGTERM, result.exitCode) << result.screen.substr(0, 2000);
  ExpectNoLeftovers();
}

TEST_F(InterruptTest, ClosedStandardOutputEndsTheRunThroughTheCleanUp) {
  // A read-only member gives an error line for the log while the work
  // subdirectory holds a file that a plain removal could not delete.
  const std::string stage = root_ + "/ro";
  WriteFile(stage + "/locked.txt", "read only\n");
  ASSERT_EQ(0, RunShell("cd " + ShellQuote(stage) + " && chmod 444 locked.txt && zip -q " +
                        ShellQuote(Arc("a.zip")) + " locked.txt"));
  const std::string locked = ReadFile(Arc("a.zip"));
  env_.erase("VELMLOG");  // the log goes to standard output

  const int code = VelmIntoClosedPipe({Arc("*.zip")});

  EXPECT_EQ(7, code) << screen_;
  EXPECT_NE(std::string::npos, screen_.find("ERROR #101")) << screen_;
  EXPECT_EQ(locked, ReadFile(Arc("a.zip")));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Untouched(i)) << i;
  ExpectNoLeftovers();
}

}  // namespace
}  // namespace e2e
