// Ctrl-C, SIGTERM and SIGHUP in the middle of a run: the first Ctrl-C lets
// the archive under way finish and starts no other; a second one, or a
// termination signal, abandons it safely, cleans up and ends non-zero.

#include <signal.h>

#include <chrono>
#include <thread>

#include "velm_fixture.h"

namespace e2e {
namespace {

class InterruptTest : public VelmTest {
 protected:
  InterruptTest() {
    // An unpacker slow enough to be interrupted while it runs.
    WriteFile(cfgDir_ + "/slowunzip", "#!/bin/sh\nsleep 1\nexec unzip -o -qq \"$@\"\n");
    fs::permissions(cfgDir_ + "/slowunzip", fs::perms::owner_all);
    config_ = "UNARC=ZIP " + cfgDir_ + "/slowunzip %1\nARC=7Z 7zz a -t7z -sae -bso0 -bsp0 %1\n" +
              "DEFAULT=7Z\nSWITCH=/Y-\n";
    for (int i = 0; i < 3; ++i) {
      Pack(Arc("a" + std::to_string(i) + ".zip"), SomeFiles());
      originals_.push_back(ReadFile(Arc("a" + std::to_string(i) + ".zip")));
    }
  }

  // Sends the signals, `gap` apart, half a second after velm started.
  void SendWhileRunning(std::vector<int> signals, int gapMs = 200) {
    whileRunning_ = [signals, gapMs](pid_t pid) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      for (int sig : signals) {
        kill(pid, sig);
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
      }
    };
  }

  bool Untouched(int i) {
    return ReadFile(Arc("a" + std::to_string(i) + ".zip")) == originals_[i];
  }

  std::string config_;
  std::vector<std::string> originals_;
};

TEST_F(InterruptTest, FirstInterruptFinishesTheArchiveUnderWay) {
  SendWhileRunning({SIGINT});
  const VelmResult result = Velm({Arc("*.zip")}, config_);
  EXPECT_EQ(0, result.exitCode) << result.screen;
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

TEST_F(InterruptTest, TerminationSignalsCleanUpTheSameWay) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SendWhileRunning({sig});
    const VelmResult result = Velm({Arc("*.zip")}, config_);
    EXPECT_EQ(128 + sig, result.exitCode) << sig << "\n" << result.screen;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Untouched(i)) << sig << " " << i;
    ExpectNoLeftovers();
  }
}

}  // namespace
}  // namespace e2e
