/*
 * Measures the calling thread's remaining stack as the distance from a local variable's address
 * down to the stack's low bound.
 */
#include "platform/stack.h"

#include <pthread.h>

#include <cstdint>

size_t StackRoom() {
  constexpr size_t kUnknown = SIZE_MAX / 2;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return kUnknown;
  void* low = nullptr;
  size_t size = 0;
  const int rc = pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  if (rc != 0 || low == nullptr) return kUnknown;
  // The stack grows down towards `low`.
  const char here = 0;
  const auto top = reinterpret_cast<uintptr_t>(&here);
  const auto bottom = reinterpret_cast<uintptr_t>(low);
  // A frame at or below that bound yields 0, not a wrapped difference.
  return top > bottom ? static_cast<size_t>(top - bottom) : 0;
}
