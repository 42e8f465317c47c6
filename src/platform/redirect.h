#pragma once

#include <string>

/// One redirected standard handle (0 input, 1 output) of this process.
struct RedirectionRecord {
  int handle = 255;  ///< 255: not redirected
  int saved = -1;    ///< duplicate of the handle as it was before
  int file = -1;     ///< descriptor of the file the handle now refers to
};

/// Points `handle` at `file` (created, appended to, or read); a file that
/// cannot be opened is replaced by the null device. "NUL" in any case is the
/// null device.
void RedirectHandle(int handle, bool output, const std::string& file, RedirectionRecord& record,
                    bool append);

/// Undoes RedirectHandle.
void RestoreHandle(RedirectionRecord record);
