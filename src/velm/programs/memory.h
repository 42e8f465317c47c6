#pragma once

#include <chrono>
#include <cstdint>

/// The memory operations the child runner decides over: velm's heap and its
/// memory block, the XMS and EMS drivers, and the heap copy of the screen.
/// Sizes of the block are in paragraphs (16 bytes), heap sizes in bytes.
class MemoryServices {
 public:
  virtual ~MemoryServices() = default;

  /// Bytes of the heap's free-block list, from its paragraph start to the top.
  virtual uint32_t FreeListBytes() = 0;
  /// Current stack pointer; the stack bottom is free below it.
  virtual uint32_t StackPointer() = 0;
  virtual uint32_t LargestHeapBlock() = 0;
  /// Takes `bytes` of heap; false when they do not fit.
  [[nodiscard]] virtual bool AllocateHeap(uint32_t bytes) = 0;
  virtual void FreeHeap(uint32_t bytes) = 0;
  /// Copies the free-block list to its save area and back.
  virtual void SaveFreeList() = 0;
  virtual void RestoreFreeList() = 0;

  /// Size of velm's memory block.
  virtual uint32_t BlockParagraphs() = 0;
  /// Paragraphs above the heap pointer that can be given back.
  virtual uint32_t ReleasableParagraphs() = 0;
  /// Shrinks or grows the block; false when refused.
  [[nodiscard]] virtual bool ResizeBlock(uint32_t paragraphs) = 0;
  /// The largest block the system could give a child.
  virtual uint32_t LargestFreeParagraphs() = 0;
  /// What must stay resident while swapped out to XMS (which keeps the XMS
  /// code) or to EMS.
  virtual uint32_t ResidentParagraphs(bool xms) = 0;

  virtual bool XmsPresent() = 0;
  /// Allocates `kilobytes` of extended memory; false when refused.
  [[nodiscard]] virtual bool XmsAllocate(uint32_t kilobytes, uint16_t* handle) = 0;
  [[nodiscard]] virtual bool XmsLock(uint16_t handle) = 0;
  virtual void XmsUnlock(uint16_t handle) = 0;
  /// Copies `paragraphs` out to the block, or back from it.
  [[nodiscard]] virtual bool XmsCopy(uint16_t handle, uint32_t paragraphs, bool out) = 0;
  virtual void XmsFree(uint16_t handle) = 0;

  /// The EMS driver's version in BCD (40h for 4.0); 0 when there is no driver.
  virtual uint8_t EmsVersion() = 0;
  /// Allocates `pages` of 16 KB; 0 or the driver's status byte.
  [[nodiscard]] virtual uint8_t EmsAllocate(uint32_t pages, uint16_t* handle) = 0;
  [[nodiscard]] virtual bool EmsCopy(uint16_t handle, uint32_t paragraphs, bool out) = 0;
  virtual void EmsFree(uint16_t handle) = 0;

  /// Memory a child could use, in bytes ("Memory=").
  virtual uint64_t ChildMemoryBytes() = 0;
};

/// The host: no XMS or EMS driver, nothing is ever refused, so children run
/// directly. ChildMemoryBytes is MemAvailable, read at most once a second.
class HostMemory : public MemoryServices {
 public:
  uint32_t FreeListBytes() override { return 0; }
  uint32_t StackPointer() override { return 0xFFFE; }
  uint32_t LargestHeapBlock() override { return UINT32_MAX; }
  bool AllocateHeap(uint32_t) override { return true; }
  void FreeHeap(uint32_t) override {}
  void SaveFreeList() override {}
  void RestoreFreeList() override {}
  uint32_t BlockParagraphs() override { return 0xA000; }
  uint32_t ReleasableParagraphs() override { return 0; }
  bool ResizeBlock(uint32_t) override { return true; }
  uint32_t LargestFreeParagraphs() override { return 0xFFFF; }
  uint32_t ResidentParagraphs(bool) override { return 0; }
  bool XmsPresent() override { return false; }
  bool XmsAllocate(uint32_t, uint16_t*) override { return false; }
  bool XmsLock(uint16_t) override { return false; }
  void XmsUnlock(uint16_t) override {}
  bool XmsCopy(uint16_t, uint32_t, bool) override { return false; }
  void XmsFree(uint16_t) override {}
  uint8_t EmsVersion() override { return 0; }
  uint8_t EmsAllocate(uint32_t, uint16_t*) override { return 0x80; }
  bool EmsCopy(uint16_t, uint32_t, bool) override { return false; }
  void EmsFree(uint16_t) override {}
  uint64_t ChildMemoryBytes() override;

 private:
  std::chrono::steady_clock::time_point readAt_;
  uint64_t available_ = 0;
  bool read_ = false;
};

/// The memory services velm uses when the run names none.
MemoryServices& DefaultMemory();
