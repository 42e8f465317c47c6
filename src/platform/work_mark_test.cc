#include "platform/work_mark.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/files.h"
#include "test_util.h"

namespace {

TEST(WorkMarkTest, MarkLiesBesideTheDirectoryAndNeverInIt) {
  ScopedTempDir dir;
  WorkLock lock;
  ASSERT_EQ(0, MakeMarkedDirectory("Z.I_P", lock));
  ASSERT_EQ(0, MakeDirectory("users"));
  WriteFile("users.VELM", "velm-work? no, a user's file");
  EXPECT_TRUE(IsMarkedWorkDirectory("Z.I_P"));
  EXPECT_FALSE(IsMarkedWorkDirectory("users"));
  EXPECT_FALSE(IsMarkedWorkDirectory("missing"));
  EXPECT_TRUE(ListDirectory("Z.I_P").empty());
  uint8_t attributes = 0;
  ASSERT_EQ(0, GetAttributes("Z.I_P", &attributes));
  EXPECT_EQ(kAttrDirectory, attributes);
  EXPECT_FALSE(WorkDirectoryInUse("Z.I_P")) << "this run's own work is no other run's";

  WorkLock other;
  EXPECT_NE(0, MakeMarkedDirectory("Z.I_P", other));
  EXPECT_NE(0, MakeMarkedDirectory("users", other)) << "a user's file of the mark's name stays";
  EXPECT_EQ("velm-work? no, a user's file", ReadFile("users.VELM"));

  ASSERT_EQ(0, RemoveMarkedDirectory("Z.I_P", lock));
  EXPECT_FALSE(lock.mark.IsOpen());
  EXPECT_EQ((std::vector<std::string>{"users", "users.VELM"}), ListDirectory("."));
}

// A run holds the lock of its mark while it lives: whatever the mark says
// (another PID namespace gives PIDs that mean nothing here), its work is in
// use. Once the lock is free the mark tells: it names its run by PID and start
// time, so a PID that another process got later (after a reboot, say) does
// not keep a leftover alive forever.
TEST(WorkMarkTest, InUseWhileItsLockIsHeldThenWhileItsOwnRunLives) {
  ScopedTempDir dir;
  int drop[2];
  ASSERT_EQ(0, pipe(drop));
  const pid_t child = fork();
  if (child == 0) {
    WorkLock lock;
    if (MakeMarkedDirectory("Z.I_P", lock) != 0) _exit(1);
    WriteFile("marked", "");
    char byte;
    if (read(drop[0], &byte, 1) != 1) _exit(1);
    lock.mark.Reset();
    WriteFile("dropped", "");
    pause();
    _exit(0);
  }
  if (!WaitForFile("marked")) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    FAIL() << "the child did not mark its directory";
  }
  const std::string pid = std::to_string(child);
  const std::string asWritten = ReadFile("Z.I_P.VELM");
  char host[256] = {};
  ASSERT_EQ(0, gethostname(host, sizeof host - 1));
  const struct {
    std::string mark;
    bool inUseOnceFree;
  } cases[] = {
      {asWritten, true},                                          // as the child wrote it
      {"velm-work " + pid + ":1\n", false},                       // the same PID, another process
      {"velm-work " + pid + "\n", true},                          // a mark without a start time
      {"velm-work 999999999:1\n", false},                         // no such process
      {"velm-work " + pid + ":1@" + host + " pid:[1]\n", false},  // another PID namespace here
  };
  for (const bool held : {true, false}) {
    if (!held) {
      ASSERT_EQ(1, write(drop[1], "x", 1));
      ASSERT_TRUE(WaitForFile("dropped"));
    }
    for (const auto& c : cases) {
      WriteFile("Z.I_P.VELM", c.mark);
      EXPECT_TRUE(IsMarkedWorkDirectory("Z.I_P")) << c.mark;
      EXPECT_EQ(held || c.inUseOnceFree, WorkDirectoryInUse("Z.I_P")) << c.mark;
      WorkLock lock;
      EXPECT_EQ(!held && !c.inUseOnceFree, TakeLeftover("Z.I_P", lock)) << c.mark;
    }
  }
  WriteFile("Z.I_P.VELM", "");
  EXPECT_FALSE(IsMarkedWorkDirectory("Z.I_P")) << "an empty mark is none";
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(drop[0]);
  close(drop[1]);
}

// A worker whose main process was killed ends, and where nothing collects it
// its PID stays taken: its work subdirectory is free all the same.
TEST(WorkMarkTest, AnEndedProcessThatNobodyCollectedUsesNothing) {
  ScopedTempDir dir;
  const pid_t child = fork();
  if (child == 0) {
    WorkLock lock;
    if (MakeMarkedDirectory("Z.I_P", lock) != 0) _exit(1);
    _exit(0);
  }
  const std::string stat = "/proc/" + std::to_string(child) + "/stat";
  for (int i = 0; i < 6000 && ReadFile(stat).find(") Z ") == std::string::npos; ++i) {
    usleep(10000);
  }
  ASSERT_NE(std::string::npos, ReadFile(stat).find(") Z "));
  EXPECT_TRUE(IsMarkedWorkDirectory("Z.I_P"));
  EXPECT_FALSE(WorkDirectoryInUse("Z.I_P"));
  waitpid(child, nullptr, 0);
}

// A run killed between writing the mark and making the directory leaves the
// mark alone; the next run takes it over. A live run's mark is left to it.
TEST(WorkMarkTest, AMarkWithoutItsDirectoryIsTakenOverOnceItsRunIsGone) {
  ScopedTempDir dir;
  WorkLock lock;
  WriteFile("Z.I_P.VELM", "velm-work 999999999:1\n");
  ASSERT_EQ(0, MakeMarkedDirectory("Z.I_P", lock));
  EXPECT_TRUE(IsMarkedWorkDirectory("Z.I_P"));
  ASSERT_EQ(0, RemoveMarkedDirectory("Z.I_P", lock));

  WriteFile("Z.I_P.VELM", "");
  ASSERT_EQ(0, MakeMarkedDirectory("Z.I_P", lock)) << "killed before it wrote a word";
  ASSERT_EQ(0, RemoveMarkedDirectory("Z.I_P", lock));

  WriteFile("Z.I_P.VELM", "velm-work " + std::to_string(getppid()) + "\n");
  EXPECT_NE(0, MakeMarkedDirectory("Z.I_P", lock));
  EXPECT_FALSE(IsDirectory("Z.I_P"));
}

// A mark names its host. The process of another host cannot be looked up:
// its work counts as in use until that host is named as gone (--gone=HOST).
TEST(WorkMarkTest, AnotherHostsMarkIsLeftAloneUntilThatHostIsGone) {
  ScopedTempDir dir;
  char host[256] = {};
  ASSERT_EQ(0, gethostname(host, sizeof host - 1));
  WorkLock lock;
  ASSERT_EQ(0, MakeMarkedDirectory("Z.I_P", lock));
  EXPECT_NE(std::string::npos, ReadFile("Z.I_P.VELM").find(std::string("@") + host + " pid:["));
  // As a run of another host left it.
  lock.mark.Reset();
  const struct {
    std::string mark;
    bool inUse;
    std::string owner;
  } cases[] = {
      {"velm-work 999999999:1@" + std::string(host) + "\n", false, ""},
      {"velm-work 999999999:1@node7\n", true, "node7 (process 999999999)"},
      {"velm-work " + std::to_string(getpid()) + ":1@node7\n", true,
       "node7 (process " + std::to_string(getpid()) + ")"},
      {"velm-work 999999999:1@gone1\n", false, ""},
  };
  SetHostsGone({"gone1", "gone2"});
  for (const auto& c : cases) {
    WriteFile("Z.I_P.VELM", c.mark);
    EXPECT_EQ(c.inUse, WorkDirectoryInUse("Z.I_P")) << c.mark;
    EXPECT_EQ(c.owner, WorkDirectoryHost("Z.I_P")) << c.mark;
  }
  ASSERT_EQ(0, RemoveDirectory("Z.I_P"));
  WriteFile("Z.I_P.VELM", "velm-work 1:1@node7\n");
  EXPECT_NE(0, MakeMarkedDirectory("Z.I_P", lock)) << "a live run's mark on another host";
  WriteFile("Z.I_P.VELM", "velm-work 1:1@gone2\n");
  EXPECT_EQ(0, MakeMarkedDirectory("Z.I_P", lock)) << "a gone host's mark is taken over";
  SetHostsGone({});
}

}  // namespace
