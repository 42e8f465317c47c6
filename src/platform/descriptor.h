#pragma once

#include <cstdio>
#include <memory>
#include <utility>

/// An open descriptor of this process, closed when its owner goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  /// Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }
  /// Closes the descriptor held (a close error is of no use: nothing was
  /// written through these) and takes `fd`.
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

/// Closes a C stream; for unique_ptr.
struct CloseStdioFile {
  void operator()(FILE* file) const { std::fclose(file); }
};

/// A C stream (a list file, a test's scratch log), closed when its owner goes.
using StdioFile = std::unique_ptr<FILE, CloseStdioFile>;
