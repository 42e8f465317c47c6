// A run killed or failed at any file operation or child start loses nothing:
// every original is still there byte for byte, or its converted archive is
// complete; and the runs after it finish the job and leave nothing behind.

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "velm_fixture.h"

namespace e2e {
namespace {

constexpr int kArchives = 3;
constexpr const char* kConfig =
    "UNARC=ZIP unzip -o -qq %1\n"
    "UNARC=7Z 7zz x -y -bso0 -bsp0 %1\n"
    "ARC=7Z 7zz a -t7z -sae -bso0 -bsp0 %1\n"
    "DEFAULT=7Z\n"
    "SWITCH=/Y-\n";

// Whether the faulted runs have user xattrs, or mark as on vfat and ramfs.
enum class Xattrs { kKept, kUnsupported };

// The fault steps one test tries: `first` to `last`, or on from `first` when
// `last` is 0.
struct StepRange {
  int first;
  int last;
};

void PrintTo(const StepRange& steps, std::ostream* os) {
  *os << "steps " << steps.first << " to " << (steps.last > 0 ? std::to_string(steps.last) : "the end");
}

class CrashSafetyTest : public VelmTest {
 protected:
  CrashSafetyTest() {
    fs::create_directories(root_ + "/tmp");
    env_["TMPDIR"] = root_ + "/tmp";
  }
  // The first name is one that archivers would read as a pattern: it reaches
  // them through a link that velm makes.
  std::string Name(int i) const {
    return i == 0 ? "a!{0}" : "a" + std::to_string(i);
  }
  Files Contents(int i) const {
    return {{"one.txt", "archive " + std::to_string(i) + "\n"},
            {"two.txt", std::string(40 + i, 'y')},
            {"sub/three.txt", "deep " + std::to_string(i)},
            {"sub/caf\xE9.txt", "renamed"}};
  }
  // The name that is not UTF-8 gets its CP437 character (0xE9 is Greek theta).
  Files ConvertedContents(int i) const {
    Files files = Contents(i);
    auto notUtf8 = files.extract("sub/caf\xE9.txt");
    notUtf8.key() = "sub/caf\xCE\x98.txt";
    files.insert(std::move(notUtf8));
    return files;
  }

  // A fresh collection; the bytes of each original are remembered.
  void MakeCollection() {
    fs::remove_all(arcDir_);
    fs::create_directories(arcDir_);
    originals_.clear();
    for (int i = 0; i < kArchives; ++i) {
      Pack(Arc(Name(i) + ".zip"), Contents(i));
      originals_.push_back(ReadFile(Arc(Name(i) + ".zip")));
    }
    WriteFile(Arc("notes.txt"), "the user's own file");
  }

  // Every original is intact, under its own name or, after a failure, under
  // its failed name; or its converted archive is there and whole.
  void ExpectNothingLost(const std::string& when) {
    EXPECT_EQ("the user's own file", ReadFile(Arc("notes.txt"))) << when;
    for (int i = 0; i < kArchives; ++i) {
      EXPECT_TRUE(Intact(i, ".zip") || Intact(i, ".z!p") || Converted(i))
          << when << ": " << Name(i) << " lost";
    }
  }
  bool Intact(int i, const std::string& extension) {
    const std::string path = Arc(Name(i) + extension);
    return fs::exists(path) && ReadFile(path) == originals_[i];
  }
  bool Converted(int i) {
    const std::string path = Arc(Name(i) + ".7z");
    return fs::exists(path) && Unpack(path) == ConvertedContents(i);
  }

  // One run of the normal velm converts the rest of the collection (a work
  // subdirectory left by a killed run is taken over). Archives that a
  // failure set aside under their failed names stay so.
  void FinishTheJob(const std::string& when) {
    program_ = "velm";
    env_.erase("VELM_FAULT");
    env_.erase("VELM_NO_XATTR");
    const VelmResult result = Velm({"/B", Arc("*.zip")}, kConfig);
    EXPECT_EQ(0, result.exitCode) << when << "\n" << result.screen;
    for (int i = 0; i < kArchives; ++i) {
      EXPECT_FALSE(fs::exists(Arc(Name(i) + ".zip"))) << when;
      EXPECT_TRUE(Converted(i) || Intact(i, ".z!p")) << when << ": " << Name(i);
    }
    ExpectNoLeftovers();
  }

  // Injects `fault` ("kill" or an errno) at each step of `steps` in turn
  // until a run gets through without meeting it; returns that run's step, or
  // 0 when every step of the range met its fault (or a check failed).
  int TryEveryStep(const std::string& fault, Xattrs xattrs, StepRange steps) {
    const int last = steps.last > 0 ? steps.last : 399;
    for (int step = steps.first; step <= last; ++step) {
      MakeCollection();
      program_ = "velm_faulty";
      env_["VELM_FAULT"] = std::to_string(step) + ":" + fault;
      if (xattrs == Xattrs::kUnsupported) env_["VELM_NO_XATTR"] = "1";
      const VelmResult result = Velm({"/B", Arc("*.zip")}, kConfig);
      const std::string when = "fault " + env_["VELM_FAULT"];
      ExpectNothingLost(when);
      if (HasFailure()) return 0;
      // A run that never met its fault has tried every step.
      const bool completed = result.screen.find("injected fault") == std::string::npos;
      if (completed) {
        EXPECT_EQ(0, result.exitCode) << result.screen;
        EXPECT_NE(std::string::npos, result.screen.find("Converted:       3"));
      }
      if (fault != "kill" && result.exitCode == 0) {
        // A failure must not be reported as success.
        for (int k = 0; k < kArchives; ++k) EXPECT_TRUE(Converted(k)) << when << ": " << Name(k);
      }
      FinishTheJob(when);
      if (HasFailure()) return 0;
      if (completed) return step;
    }
    return 0;
  }

  std::vector<std::string> originals_;  ///< bytes of each original archive
};

// The sweeps come in parts by step, so that the parts run side by side; the
// last part goes on until a run meets no fault.
class CrashSafetySweepTest : public CrashSafetyTest,
                             public ::testing::WithParamInterface<StepRange> {
 protected:
  void Sweep(const std::string& fault, Xattrs xattrs, const char* points) {
    const StepRange steps = GetParam();
    const int end = TryEveryStep(fault, xattrs, steps);
    if (HasFailure()) return;
    if (end > 0) std::printf("%s: a run with its fault at step %d met none\n", points, end);
    // The first part shows that runs meet a fault at more than a few steps.
    if (steps.first == 1) {
      EXPECT_TRUE(end == 0 || end > 10) << "no fault after step " << end;
    }
    if (steps.last == 0) {
      EXPECT_GT(end, 0) << "every step up to 399 met its fault";
    }
  }
};

TEST_P(CrashSafetySweepTest, KilledAtAnyStepLosesNothing) {
  Sweep("kill", Xattrs::kUnsupported, "kill");
}

TEST_P(CrashSafetySweepTest, DiskFullAtAnyStepLosesNothing) {
  Sweep("28", Xattrs::kKept, "ENOSPC");
}

TEST_P(CrashSafetySweepTest, AccessDeniedAtAnyStepLosesNothing) {
  Sweep("13", Xattrs::kKept, "EACCES");
}

INSTANTIATE_TEST_SUITE_P(Steps, CrashSafetySweepTest,
                         ::testing::Values(StepRange{1, 30}, StepRange{31, 60}, StepRange{61, 0}),
                         [](const auto& test) { return "From" + std::to_string(test.param.first); });

// The seams that the steps above never fail on their own: a worker that
// cannot start, one killed before its report, and the marks and plain names
// that cannot be made. Each ends the run through the clean-up and loses
// nothing.
TEST_F(CrashSafetyTest, EveryOtherSeamFailsSafely) {
  const struct {
    const char* fault;
    std::vector<std::string> switches;
    const char* shown;
  } cases[] = {
      {"1:12:StartWorker", {"/J2"}, "starting a worker for"},
      {"1:kill:RunChild", {"/J2"}, " before it was done"},
      {"1:28:SetFileTag", {}, " as made from "},
      {"1:28:MakePrivateDirectory", {}, " for a plain name of "},
      {"1:28:MakeSymbolicLink", {}, "making a plain name for "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    MakeCollection();
    program_ = "velm_faulty";
    env_["VELM_FAULT"] = c.fault;
    std::vector<std::string> args = c.switches;
    args.insert(args.end(), {"/B", Arc("*.zip")});
    const VelmResult result = Velm(args, kConfig);
    EXPECT_NE(std::string::npos, result.screen.find("injected fault")) << result.screen;
    EXPECT_EQ(7, result.exitCode) << result.screen;
    EXPECT_NE(std::string::npos, result.screen.find(c.shown)) << result.screen;
    ExpectNothingLost(c.fault);
    // A temporary archive that could not be marked stays until the next run
    // packs under its name; that run leaves nothing.
    FinishTheJob(c.fault);
  }
}

// A log that cannot be opened ends the run before any archive is touched: a
// run that went on would convert and delete with nothing recorded.
TEST_F(CrashSafetyTest, ALogThatCannotBeOpenedEndsTheRunBeforeAnythingIsTouched) {
  MakeCollection();
  program_ = "velm_faulty";
  env_["VELM_FAULT"] = "1:13:File::Open";
  const VelmResult result = Velm({"/B", Arc("*.zip")}, kConfig);
  EXPECT_EQ(9, result.exitCode) << result.screen;
  EXPECT_NE(std::string::npos, result.screen.find("couldn't open/create the log file."))
      << result.screen;
  EXPECT_EQ("", result.log);
  for (int i = 0; i < kArchives; ++i) EXPECT_TRUE(Intact(i, ".zip")) << Name(i);
  ExpectNoLeftovers();
}

}  // namespace
}  // namespace e2e
