#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velm/programs/memory.h"

/// A DOS-like memory for tests: every step can be told to refuse, and what was
/// done is recorded, so a test can check that each path gives back all it took.
class SimulatedMemory : public MemoryServices {
 public:
  // What the memory looks like.
  uint32_t freeListBytes = 0;
  uint32_t stackPointer = 0x4000;
  uint32_t largestHeapBlock = 0x8000;
  uint32_t blockParagraphs = 0x6000;
  uint32_t releasableParagraphs = 0x2000;
  uint32_t largestFreeParagraphs = 0x7000;
  uint32_t residentXms = 0x0800;
  uint32_t residentEms = 0x0700;
  uint8_t emsVersion = 0;  ///< 0: no EMS driver
  bool xmsPresent = false;
  uint64_t childMemoryBytes = 600000;

  // Refusals.
  bool refuseHeap = false;
  bool refuseShrink = false;
  bool refuseGrow = false;
  bool refuseXmsAllocate = false;
  bool refuseXmsLock = false;
  bool refuseXmsCopyOut = false;
  uint8_t emsAllocateStatus = 0;  ///< non-zero: the allocation fails with it

  // What happened.
  std::vector<std::string> calls;  ///< one word per operation, in order
  int64_t heapInUse = 0;           ///< bytes allocated and not freed
  int xmsBlocks = 0;               ///< XMS blocks allocated and not freed
  int xmsLocks = 0;                ///< locks not undone
  int emsBlocks = 0;               ///< EMS handles allocated and not freed
  int freeListSaved = 0;           ///< saves not restored
  uint32_t originalParagraphs = 0; ///< block size before the first resize

  uint32_t FreeListBytes() override { return freeListBytes; }
  uint32_t StackPointer() override { return stackPointer; }
  uint32_t LargestHeapBlock() override { return largestHeapBlock; }
  bool AllocateHeap(uint32_t bytes) override;
  void FreeHeap(uint32_t bytes) override;
  void SaveFreeList() override;
  void RestoreFreeList() override;
  uint32_t BlockParagraphs() override { return blockParagraphs; }
  uint32_t ReleasableParagraphs() override { return releasableParagraphs; }
  bool ResizeBlock(uint32_t paragraphs) override;
  uint32_t LargestFreeParagraphs() override { return largestFreeParagraphs; }
  uint32_t ResidentParagraphs(bool xms) override { return xms ? residentXms : residentEms; }
  bool XmsPresent() override { return xmsPresent; }
  bool XmsAllocate(uint32_t kilobytes, uint16_t* handle) override;
  bool XmsLock(uint16_t handle) override;
  void XmsUnlock(uint16_t handle) override;
  bool XmsCopy(uint16_t handle, uint32_t paragraphs, bool out) override;
  void XmsFree(uint16_t handle) override;
  uint8_t EmsVersion() override { return emsVersion; }
  uint8_t EmsAllocate(uint32_t pages, uint16_t* handle) override;
  bool EmsCopy(uint16_t handle, uint32_t paragraphs, bool out) override;
  void EmsFree(uint16_t handle) override;
  uint64_t ChildMemoryBytes() override { return childMemoryBytes; }
};
