/*
 * Turns host failures into DOS-style run errors. DosErrorFromErrno looks an errno up in a fixed
 * table, where the first match wins, and gives 31 otherwise. RaiseRunError throws a RunError whose
 * segment is a 16-bit hash of the source file's base name and whose offset is the line. When
 * hostError is not 0, the host's error text is added to the detail.
 */
#include "platform/run_error.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

struct ErrnoMapping {
  int err;
  int dos;
};

// Anything not listed is a general failure (31).
constexpr ErrnoMapping kErrnoTable[] = {
    {ENOENT, kDosFileNotFound},    {ENOTDIR, kDosPathNotFound},    {ENAMETOOLONG, kDosPathNotFound},
    {ELOOP, kDosPathNotFound},     {EMFILE, kDosTooManyOpenFiles}, {ENFILE, kDosTooManyOpenFiles},
    {EACCES, kDosAccessDenied},    {EPERM, kDosAccessDenied},      {EEXIST, kDosAccessDenied},
    {ENOTEMPTY, kDosAccessDenied}, {EISDIR, kDosAccessDenied},     {EBUSY, kDosAccessDenied},
    {ETXTBSY, kDosAccessDenied},   {EBADF, kDosBadHandle},         {ENOMEM, kDosNotEnoughMemory},
    {EXDEV, kDosNotSameDevice},    {EIO, kDosReadError},           {ENOSPC, kDosWriteError},
    {EDQUOT, kDosWriteError},      {EFBIG, kDosWriteError},        {EROFS, kDosWriteProtected},
};

// FNV-1a of the file's base name, folded to 16 bits: stable across builds
// and build directories, so a reported place can be looked up.
uint16_t SourceFileNumber(std::string_view file) {
  size_t slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  uint32_t hash = 2166136261u;
  for (unsigned char c : file) {
    hash ^= c;
    hash *= 16777619u;
  }
  // The 32-bit hash is folded by XOR of its high and low halves.
  return static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

}  // namespace

int DosErrorFromErrno(int err) {
  for (const ErrnoMapping& m : kErrnoTable) {
    if (m.err == err) return m.dos;
  }
  return kDosGeneralFailure;
}

// A line above 65535 wraps through the 16-bit mask, and a null file is hashed as the empty name.
void RaiseRunError(int code, const char* file, int line, const std::string& detail, int hostError) {
  throw RunError(code, SourceFileNumber(file ? file : ""), static_cast<uint16_t>(line & 0xFFFF),
                 hostError != 0 ? detail + ": " + std::strerror(hostError) : detail, hostError);
}
