#pragma once

#include <string>

#include "platform/descriptor.h"

/// A scratch file that takes what a child writes (its standard error), to be
/// read back once the child has ended. Made on first use, gone with its owner.
class CapturedOutput {
 public:
  /// The descriptor to hand the child, emptied; -1 when there is no scratch
  /// file to be had.
  int Descriptor();
  /// What was written since, and the file emptied; empty when nothing was
  /// written or it cannot be read.
  std::string Take();

 private:
  StdioFile file_;
};

/// True when both streams write to the same file, pipe or terminal.
bool SameTarget(FILE* a, FILE* b);
