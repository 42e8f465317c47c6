#include "velm/programs/execute.h"

#include <algorithm>

#include "common/text/text.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "velm/programs/memory.h"

namespace {

constexpr uint32_t kStackMargin = 2000;
/// 20000 bytes: less than this is no use to a child.
constexpr uint32_t kMinimumChildParagraphs = 1250;

int16_t StartChild(const ChildStarter& start, const std::string& program,
                   const std::vector<std::string>& arguments, ChildOutcome* outcome) {
  *outcome = start(program, arguments);
  if (outcome->execError != 0) outcome->returnWord = 0;
  return static_cast<int16_t>(std::clamp(outcome->execError, 0, 0x7FFF));
}

/// Shrinks velm's block to what must stay resident for the child's time.
int16_t ExecStub(MemoryServices& memory, uint32_t resident, uint32_t block,
                 const std::string& program, const std::vector<std::string>& arguments,
                 const ChildStarter& start, ChildOutcome* outcome) {
  // Neither resize is examined: the child may simply get less memory, and a
  // block that does not grow back is caught by ExecuteCommand's own regrow.
  (void)memory.ResizeBlock(resident);
  const int16_t result = StartChild(start, program, arguments, outcome);
  (void)memory.ResizeBlock(block);
  return result;
}

int16_t XmsMethod(MemoryServices& memory, const std::string& program,
                  const std::vector<std::string>& arguments, const ChildStarter& start,
                  ChildOutcome* outcome) {
  if (!memory.XmsPresent()) return -2;
  const uint32_t block = memory.BlockParagraphs();
  const uint32_t resident = std::min(memory.ResidentParagraphs(true), block);
  const uint32_t copied = block - resident;
  uint16_t handle = 0;
  if (!memory.XmsAllocate((copied + 63) / 64, &handle)) return -1;
  if (!memory.XmsLock(handle)) {
    memory.XmsFree(handle);
    return -6;
  }
  if (!memory.XmsCopy(handle, copied, true)) {
    memory.XmsUnlock(handle);
    memory.XmsFree(handle);
    return -7;
  }
  memory.XmsUnlock(handle);
  const int16_t result = ExecStub(memory, resident, block, program, arguments, start, outcome);
  const bool locked = memory.XmsLock(handle);
  (void)memory.XmsCopy(handle, copied, false);
  if (locked) memory.XmsUnlock(handle);
  memory.XmsFree(handle);
  return result;
}

int16_t EmsMethod(MemoryServices& memory, const std::string& program,
                  const std::vector<std::string>& arguments, const ChildStarter& start,
                  ChildOutcome* outcome) {
  const uint8_t version = memory.EmsVersion();
  if (version == 0) return -2;
  if (version < 0x40) return -3;
  const uint32_t block = memory.BlockParagraphs();
  const uint32_t resident = std::min(memory.ResidentParagraphs(false), block);
  const uint32_t copied = block - resident;
  uint16_t handle = 0;
  const uint8_t status = memory.EmsAllocate((copied + 1023) / 1024, &handle);
  if (status != 0) {
    // The driver's status in the high byte; EMS errors are 80h and up, which
    // keeps the result negative.
    const int high = std::max<int>(status, 0x80);
    return static_cast<int16_t>(static_cast<uint16_t>((high << 8) | 0xFF));
  }
  (void)memory.EmsCopy(handle, copied, true);
  const int16_t result = ExecStub(memory, resident, block, program, arguments, start, outcome);
  (void)memory.EmsCopy(handle, copied, false);
  memory.EmsFree(handle);
  return result;
}

/// Runs the child with the heap given back; the block is already shrunk.
int16_t RunInShrunkBlock(MemoryServices& memory, SwapPermissions swap, uint32_t oldSize,
                         std::string program, const std::string& parameters,
                         bool useInterpreter, const ChildStarter& start,
                         ChildOutcome* outcome) {
  std::vector<std::string> arguments;
  if (useInterpreter || program.empty()) {
    const std::string line = Trim(program + " " + parameters);
    program = InterpreterPath();
    if (!line.empty()) arguments = {"-c", line};
  } else {
    arguments = ChildArguments(program, parameters);
  }
  memory.SaveFreeList();
  int16_t result = -1;
  if (swap.xms || swap.ems) result = SwapExecute(memory, swap, program, arguments, start, outcome);
  if (result < 0) result = StartChild(start, program, arguments, outcome);
  if (!memory.ResizeBlock(oldSize)) return -3;
  memory.RestoreFreeList();
  return result;
}

}  // namespace

std::string InterpreterPath() {
  const std::string comspec = GetEnvironment("COMSPEC");
  return comspec.empty() ? "/bin/sh" : comspec;
}

bool IsScriptName(std::string_view name) {
  const std::string file = FileNamePart(name);
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view ext = std::string_view(file).substr(dot + 1);
  return EqualsNoCase(ext, "BAT") || EqualsNoCase(ext, "BTM") || EqualsNoCase(ext, "SH");
}

std::vector<std::string> ChildArguments(std::string& program, std::string_view parameters) {
  if (IsScriptName(program) && !IsExecutableFile(program)) {
    std::vector<std::string> arguments = SplitArguments(parameters);
    arguments.insert(arguments.begin(), program);
    program = InterpreterPath();
    return arguments;
  }
  const std::string interpreter = InterpreterPath();
  if (program == interpreter || FileNamePart(program) == FileNamePart(interpreter)) {
    // The DOS form "/C command" gives the whole command to the interpreter.
    const std::string text = Trim(parameters);
    const size_t end = text.find_first_of(" \t");
    const std::string first = text.substr(0, end);
    if (EqualsNoCase(first, "/C") || first == "-c") {
      const std::string rest = end == std::string::npos ? std::string() : Trim(text.substr(end));
      return {"-c", rest};
    }
  }
  return SplitArguments(parameters);
}

int16_t ExecuteCommand(MemoryServices& memory, SwapPermissions swap, const std::string& program,
                       const std::string& parameters, bool useInterpreter,
                       const ChildStarter& start, ChildOutcome* outcome) {
  *outcome = {};
  const uint32_t listBytes = memory.FreeListBytes();
  uint32_t heapSaveArea = 0;
  // The free-block list is saved below the stack when the stack leaves room,
  // else on the heap; an empty list needs no save area.
  if (memory.StackPointer() <= kStackMargin + listBytes) {
    if (listBytes > memory.LargestHeapBlock()) return -1;
    if (listBytes > 0) {
      if (!memory.AllocateHeap(listBytes)) return -1;
      heapSaveArea = listBytes;
    }
  }
  int16_t result;
  const uint32_t oldSize = memory.BlockParagraphs();
  const uint32_t releasable = std::min(memory.ReleasableParagraphs(), oldSize);
  if (!memory.ResizeBlock(oldSize - releasable)) {
    result = -2;
  } else if (const uint32_t largest = memory.LargestFreeParagraphs();
             largest > 0 && largest < kMinimumChildParagraphs) {
    (void)memory.ResizeBlock(oldSize);
    result = -4;
  } else {
    result = RunInShrunkBlock(memory, swap, oldSize, program, parameters, useInterpreter, start,
                              outcome);
  }
  if (heapSaveArea > 0) memory.FreeHeap(heapSaveArea);
  return result;
}

int16_t SwapExecute(MemoryServices& memory, SwapPermissions swap, const std::string& program,
                    const std::vector<std::string>& arguments, const ChildStarter& start,
                    ChildOutcome* outcome) {
  int16_t result = -1;
  if (swap.xms) {
    result = XmsMethod(memory, program, arguments, start, outcome);
    if (result == 0) return result;
  }
  // An EXEC error through XMS starts the same child again through EMS.
  if (swap.ems) result = EmsMethod(memory, program, arguments, start, outcome);
  return result;
}
