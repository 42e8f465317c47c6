/*
 * Test double for MemoryServices that records each call as a short word in `calls` and keeps
 * counters that rise when something is taken and fall when it is given back, so a test can check
 * that every path returns them to zero. Each call is recorded before its refusal flag is checked,
 * so refused attempts still show up in `calls`.
 */
#include "velm/programs/simulated_memory.h"

bool SimulatedMemory::AllocateHeap(uint32_t bytes) {
  calls.push_back("heap+");
  // A request larger than largestHeapBlock fails just like a refusal (0x8001 bytes against the
  // default 0x8000), and neither case changes heapInUse.
  if (refuseHeap || bytes > largestHeapBlock) return false;
  heapInUse += bytes;
  return true;
}

void SimulatedMemory::FreeHeap(uint32_t bytes) {
  calls.push_back("heap-");
  heapInUse -= bytes;
}

void SimulatedMemory::SaveFreeList() {
  calls.push_back("save-list");
  ++freeListSaved;
}

void SimulatedMemory::RestoreFreeList() {
  calls.push_back("restore-list");
  --freeListSaved;
}

bool SimulatedMemory::ResizeBlock(uint32_t paragraphs) {
  if (originalParagraphs == 0) originalParagraphs = blockParagraphs;
  // An equal size counts as growing, so refuseGrow also decides a resize that changes nothing.
  const bool shrink = paragraphs < blockParagraphs;
  calls.push_back(shrink ? "shrink" : "grow");
  // A refused resize leaves blockParagraphs as it was.
  if (shrink ? refuseShrink : refuseGrow) return false;
  blockParagraphs = paragraphs;
  return true;
}

bool SimulatedMemory::XmsAllocate(uint32_t kilobytes, uint16_t* handle) {
  calls.push_back("xms-alloc " + std::to_string(kilobytes));
  if (refuseXmsAllocate) return false;
  ++xmsBlocks;
  *handle = 7;
  return true;
}

bool SimulatedMemory::XmsLock(uint16_t) {
  calls.push_back("xms-lock");
  if (refuseXmsLock) return false;
  ++xmsLocks;
  return true;
}

void SimulatedMemory::XmsUnlock(uint16_t) {
  calls.push_back("xms-unlock");
  --xmsLocks;
}

bool SimulatedMemory::XmsCopy(uint16_t, uint32_t paragraphs, bool out) {
  calls.push_back((out ? "xms-out " : "xms-back ") + std::to_string(paragraphs));
  // Only copying out can be refused; copying back always succeeds.
  return !(out && refuseXmsCopyOut);
}

void SimulatedMemory::XmsFree(uint16_t) {
  calls.push_back("xms-free");
  --xmsBlocks;
}

uint8_t SimulatedMemory::EmsAllocate(uint32_t pages, uint16_t* handle) {
  calls.push_back("ems-alloc " + std::to_string(pages));
  // A non-zero status is returned unchanged, and no handle is written.
  if (emsAllocateStatus != 0) return emsAllocateStatus;
  ++emsBlocks;
  *handle = 9;
  return 0;
}

bool SimulatedMemory::EmsCopy(uint16_t, uint32_t paragraphs, bool out) {
  calls.push_back((out ? "ems-out " : "ems-back ") + std::to_string(paragraphs));
  return true;
}

void SimulatedMemory::EmsFree(uint16_t) {
  calls.push_back("ems-free");
  --emsBlocks;
}
