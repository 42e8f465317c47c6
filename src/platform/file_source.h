#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/byte_source.h"
#include "platform/descriptor.h"

/// An archive's bytes read in place from its file, without loading it.
class FileSource : public ByteSource {
 public:
  /// Opens a regular file for reading; false with `*error` naming the file and
  /// the reason. A FIFO or device is refused rather than waited on.
  [[nodiscard]] bool Open(const std::string& path, std::string* error);
  uint64_t Size() const override { return size_; }
  /// A read that fails for another reason than the end of the file is a
  /// RunError naming the file: a damaged disk is not a damaged archive.
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override;

 private:
  Descriptor fd_;
  std::string path_;
  uint64_t size_ = 0;  ///< as it was when opened
};
