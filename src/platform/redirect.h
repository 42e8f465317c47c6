#pragma once

#include <string>

#include "platform/descriptor.h"

/// One redirected standard handle (0 input, 1 output) of this process. It
/// owns what it opened: restoring it, or its end, points the handle back at
/// what it was and closes both descriptors.
struct RedirectionRecord {
  RedirectionRecord() = default;
  ~RedirectionRecord();
  RedirectionRecord(RedirectionRecord&& other) noexcept;
  RedirectionRecord& operator=(RedirectionRecord&& other) noexcept;

  int handle = 255;  ///< 255: not redirected
  Descriptor saved;  ///< duplicate of the handle as it was before
  Descriptor file;   ///< the file the handle now refers to
};

/// Points `handle` at `file` (created, appended to, or read); a file that
/// cannot be opened is replaced by the null device. "NUL" in any case is the
/// null device.
void RedirectHandle(int handle, bool output, const std::string& file, RedirectionRecord& record,
                    bool append);

/// Undoes RedirectHandle; the record is then not redirected, so undoing it
/// again does nothing.
void RestoreHandle(RedirectionRecord& record);
