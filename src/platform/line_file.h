#pragma once

#include <string>
#include <string_view>

/// A text file written a whole line at a time, each line handed to the system
/// as it is written (no buffer is held over), so that what was written before
/// a failure stays in the file. Used for the log, VELMJSON and "FILES.FIX".
/// Errors are DOS error numbers; every open and write joins the fault seam
/// under the name given at construction.
class LineFile {
 public:
  explicit LineFile(const char* faultName) : faultName_(faultName) {}
  ~LineFile();
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  LineFile(LineFile&& other) noexcept
      : faultName_(other.faultName_), fd_(other.fd_), hostError_(other.hostError_) {
    other.fd_ = -1;
  }
  LineFile& operator=(LineFile&& other) noexcept;

  /// Opens `path` for appending, creating it when it does not exist. Never
  /// waits: a named pipe that no process reads is an error. A symbolic link
  /// that another user planted (see PlantedLink) is not followed: EACCES.
  [[nodiscard]] int OpenAppend(const std::string& path);
  /// Makes a new, empty file at `path`: written under a fresh name beside it
  /// and renamed over `path`, so that a link or a file someone else planted
  /// there is replaced, never followed nor written into.
  [[nodiscard]] int CreateFresh(const std::string& path);
  /// Writes from now on to a copy of the open descriptor `fd` (a worker's
  /// capture of what it would have written here).
  [[nodiscard]] int WriteTo(int fd);
  /// Writes `text` and a line end in one piece.
  [[nodiscard]] int WriteLine(std::string_view text);
  /// Closes the file; a failure to close is reported like a failed write.
  [[nodiscard]] int Close();
  bool IsOpen() const { return fd_ >= 0; }
  /// The open descriptor, or -1.
  int Descriptor() const { return fd_; }
  /// The errno of the last failure (a full disk, a quota, a file too large
  /// all map to one DOS number); 0 when none.
  int HostError() const { return hostError_; }

 private:
  /// Keeps `err` and gives its DOS error number.
  int Failed(int err);

  const char* faultName_;
  int fd_ = -1;
  int hostError_ = 0;
};
