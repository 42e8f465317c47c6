#include "velm/programs/execute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "test_util.h"
#include "velm/programs/simulated_memory.h"
#include "velm/programs/test_run.h"

namespace {

/// Starts nothing: hands out scripted outcomes and records each start with
/// the size of velm's block at that moment.
struct CountingStarter {
  SimulatedMemory* memory = nullptr;
  std::vector<ChildOutcome> outcomes;  ///< one per start; the last repeats
  std::vector<uint32_t> blockAtStart;
  std::vector<std::vector<std::string>> arguments;

  ChildStarter Starter() {
    return [this](const std::string&, const std::vector<std::string>& args) {
      blockAtStart.push_back(memory->blockParagraphs);
      arguments.push_back(args);
      const size_t i = std::min(blockAtStart.size(), outcomes.size()) - 1;
      return outcomes[i];
    };
  }
};

bool Called(const SimulatedMemory& memory, const std::string& prefix) {
  return std::any_of(memory.calls.begin(), memory.calls.end(),
                     [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

struct SwapCase {
  const char* name;
  std::function<void(SimulatedMemory&)> setup;
  SwapPermissions swap;
  std::vector<ChildOutcome> outcomes;
  int16_t result;
  size_t starts;
  std::vector<const char*> called;     ///< operations that must appear
  std::vector<const char*> notCalled;  ///< operations that must not
};

// Block 6000h, releasable 2000h: shrunk to 4000h. XMS keeps 800h resident and
// copies 3800h paragraphs (224 KB); EMS keeps 700h and copies 3900h (15 pages).
const ChildOutcome kRan{0, 0, false};
const ChildOutcome kRanExit5{0, 5, false};
const ChildOutcome kNotFound{2, 0, false};

void Nothing(SimulatedMemory&) {}
void Xms(SimulatedMemory& m) { m.xmsPresent = true; }
void Ems40(SimulatedMemory& m) { m.emsVersion = 0x40; }
void XmsAndEms(SimulatedMemory& m) {
  Xms(m);
  Ems40(m);
}

TEST(ExecuteCommand, ResultsAndSwapPaths) {
  const SwapPermissions off{false, false}, both{true, true}, emsOnly{false, true},
      xmsOnly{true, false};
  const SwapCase cases[] = {
      {"direct run when /M is off", XmsAndEms, off, {kRan}, 0, 1,
       {"shrink", "save-list", "grow", "restore-list"}, {"xms", "ems"}},
      {"exit code passes through", Nothing, off, {kRanExit5}, 0, 1, {}, {}},
      {"EXEC error", Nothing, off, {kNotFound}, 2, 1, {"grow", "restore-list"}, {}},
      {"-1: free list fits neither below the stack nor in the heap",
       [](SimulatedMemory& m) {
         m.stackPointer = 100;
         m.freeListBytes = 0x100;
         m.largestHeapBlock = 0x80;
       },
       off, {kRan}, -1, 0, {}, {"shrink", "heap+"}},
      {"free list saved on the heap when the stack is too low",
       [](SimulatedMemory& m) {
         m.stackPointer = 100;
         m.freeListBytes = 0x100;
       },
       off, {kRan}, 0, 1, {"heap+", "heap-"}, {}},
      {"free list saved below the stack when it leaves room",
       [](SimulatedMemory& m) { m.freeListBytes = 0x100; }, off, {kRan}, 0, 1, {}, {"heap+"}},
      {"an empty free list needs no save area",
       [](SimulatedMemory& m) {
         m.stackPointer = 100;
         m.largestHeapBlock = 0;
       },
       off, {kRan}, 0, 1, {}, {"heap+"}},
      {"-2: shrink refused", [](SimulatedMemory& m) { m.refuseShrink = true; }, both, {kRan}, -2,
       0, {}, {"grow", "save-list"}},
      {"-4: too little left for a child",
       [](SimulatedMemory& m) { m.largestFreeParagraphs = 1249; }, both, {kRan}, -4, 0,
       {"shrink", "grow"}, {"save-list"}},
      {"exactly the minimum is enough",
       [](SimulatedMemory& m) { m.largestFreeParagraphs = 1250; }, off, {kRan}, 0, 1, {}, {}},
      {"no free memory at all: the minimum check does not apply",
       [](SimulatedMemory& m) { m.largestFreeParagraphs = 0; }, off, {kRan}, 0, 1, {}, {}},
      {"-3: the block does not grow back", [](SimulatedMemory& m) { m.refuseGrow = true; }, off,
       {kRan}, -3, 1, {}, {"restore-list"}},
      {"XMS", XmsAndEms, both, {kRan}, 0, 1,
       {"xms-alloc 224", "xms-lock", "xms-out 14336", "xms-unlock", "xms-back 14336",
        "xms-free"},
       {"ems"}},
      {"XMS block refused, EMS 4.0 used",
       [](SimulatedMemory& m) {
         XmsAndEms(m);
         m.refuseXmsAllocate = true;
       },
       both, {kRan}, 0, 1, {"xms-alloc", "ems-alloc 15", "ems-out 14592", "ems-back 14592",
                            "ems-free"},
       {"xms-lock"}},
      {"XMS block refused, EMS too old: direct",
       [](SimulatedMemory& m) {
         Xms(m);
         m.refuseXmsAllocate = true;
         m.emsVersion = 0x32;
       },
       both, {kRan}, 0, 1, {"xms-alloc"}, {"ems-alloc"}},
      {"EMS older than 4.0 and no XMS: direct",
       [](SimulatedMemory& m) { m.emsVersion = 0x32; }, both, {kRan}, 0, 1, {},
       {"xms", "ems"}},
      {"XMS lock refused: block freed, direct",
       [](SimulatedMemory& m) {
         Xms(m);
         m.refuseXmsLock = true;
       },
       xmsOnly, {kRan}, 0, 1, {"xms-alloc", "xms-free"}, {"xms-out"}},
      {"XMS copy refused: unlocked, freed, direct",
       [](SimulatedMemory& m) {
         Xms(m);
         m.refuseXmsCopyOut = true;
       },
       xmsOnly, {kRan}, 0, 1, {"xms-out", "xms-unlock", "xms-free"}, {"xms-back"}},
      {"EMS pages refused: direct",
       [](SimulatedMemory& m) {
         Ems40(m);
         m.emsAllocateStatus = 0x87;
       },
       both, {kRan}, 0, 1, {"ems-alloc"}, {"ems-out"}},
      {"EMS only", XmsAndEms, emsOnly, {kRan}, 0, 1, {"ems-alloc"}, {"xms"}},
      {"EXEC error through XMS: EMS starts the same child again", XmsAndEms, both,
       {kNotFound, kRanExit5}, 0, 2, {"xms-free", "ems-alloc", "ems-free"}, {}},
      {"EXEC error through XMS without EMS is the result", XmsAndEms, xmsOnly, {kNotFound}, 2, 1,
       {}, {"ems"}},
      {"EXEC error through XMS, no EMS driver: started directly", Xms, both,
       {kNotFound, kRan}, 0, 2, {}, {"ems-alloc"}},
  };
  ScopedEnv comspec("COMSPEC", std::nullopt);
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedMemory memory;
    c.setup(memory);
    const uint32_t block = memory.blockParagraphs;
    CountingStarter starter{&memory, c.outcomes};
    ChildOutcome outcome;
    const int16_t result = ExecuteCommand(memory, c.swap, "/bin/prog", "a b", false,
                                          starter.Starter(), &outcome);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(starter.blockAtStart.size(), c.starts);
    for (const char* op : c.called) EXPECT_TRUE(Called(memory, op)) << op;
    for (const char* op : c.notCalled) EXPECT_FALSE(Called(memory, op)) << op;
    if (result == 0) {
      EXPECT_EQ(outcome.returnWord, c.outcomes[c.starts - 1].returnWord);
    }
    // Whatever happened, everything taken was given back.
    EXPECT_EQ(memory.heapInUse, 0);
    EXPECT_EQ(memory.xmsBlocks, 0);
    EXPECT_EQ(memory.xmsLocks, 0);
    EXPECT_EQ(memory.emsBlocks, 0);
    if (result != -3) {
      EXPECT_EQ(memory.blockParagraphs, block);
      EXPECT_EQ(memory.freeListSaved, 0);
    }
  }
}

TEST(ExecuteCommand, SwappedChildRunsInTheResidentPartOnly) {
  SimulatedMemory memory;
  XmsAndEms(memory);
  CountingStarter starter{&memory, {kRan}};
  ChildOutcome outcome;
  EXPECT_EQ(
      0, ExecuteCommand(memory, {true, true}, "/bin/prog", "", false, starter.Starter(), &outcome));
  ASSERT_EQ(starter.blockAtStart.size(), 1u);
  EXPECT_EQ(starter.blockAtStart[0], memory.residentXms);

  SimulatedMemory direct;
  CountingStarter plain{&direct, {kRan}};
  EXPECT_EQ(
      0, ExecuteCommand(direct, {false, false}, "/bin/prog", "", false, plain.Starter(), &outcome));
  ASSERT_EQ(plain.blockAtStart.size(), 1u);
  EXPECT_EQ(plain.blockAtStart[0], 0x4000u) << "the heap above its pointer is given back";
}

TEST(ExecuteCommand, HostMemoryRunsChildrenDirectly) {
  HostMemory host;
  std::vector<std::string> seen;
  int starts = 0;
  const ChildStarter start = [&](const std::string&, const std::vector<std::string>& args) {
    ++starts;
    seen = args;
    return ChildOutcome{0, 3, false};
  };
  ChildOutcome outcome;
  EXPECT_EQ(ExecuteCommand(host, {true, true}, "/bin/prog", " x  \"y z\"", false, start, &outcome),
            0);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(outcome.returnWord, 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "y z"}));
}

TEST(ChildArguments, ScriptsAndTheInterpreter) {
  ScopedTempDir dir;
  ScopedEnv comspec("COMSPEC", std::nullopt);
  WriteFile("plain.sh", "exit 0\n");
  WriteFile("RUN.BAT", "exit 0\n");
  WriteFile("exec.sh", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(RunShell("chmod +x exec.sh"), 0);
  struct Case {
    std::string program;
    const char* parameters;
    std::string expectedProgram;
    std::vector<std::string> expected;
  } cases[] = {
      {"plain.sh", " a b", "/bin/sh", {"plain.sh", "a", "b"}},
      {"RUN.BAT", " a", "/bin/sh", {"RUN.BAT", "a"}},
      {"exec.sh", " a", "exec.sh", {"a"}},
      {"/bin/sh", " /C echo \"a b\" >x", "/bin/sh", {"-c", "echo \"a b\" >x"}},
      {"/bin/sh", " /c", "/bin/sh", {"-c", ""}},
      {"/bin/sh", " script.sh x", "/bin/sh", {"script.sh", "x"}},
      {"/usr/bin/arj", " /C x", "/usr/bin/arj", {"/C", "x"}},
  };
  for (Case& c : cases) {
    std::string program = c.program;
    EXPECT_EQ(ChildArguments(program, c.parameters), c.expected) << c.program << c.parameters;
    EXPECT_EQ(program, c.expectedProgram);
  }
}

TEST(ExecuteCommand, InterpreterFlagRunsTheWholeLine) {
  ScopedEnv comspec("COMSPEC", "/bin/dash");
  HostMemory host;
  std::string program;
  std::vector<std::string> seen;
  const ChildStarter start = [&](const std::string& p, const std::vector<std::string>& args) {
    program = p;
    seen = args;
    return ChildOutcome{};
  };
  ChildOutcome outcome;
  EXPECT_EQ(0, ExecuteCommand(host, {}, "echo", "a b", true, start, &outcome));
  EXPECT_EQ(program, "/bin/dash");
  EXPECT_EQ(seen, (std::vector<std::string>{"-c", "echo a b"}));
}

}  // namespace
