#include <sys/stat.h>

#include <cerrno>

#include "platform/file_facts.h"
#include "platform/run_error.h"

namespace {

bool keepModes = false;

}  // namespace

int GetFileFacts(const std::string& path, FileFacts* facts) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  facts->kind = S_ISREG(st.st_mode)   ? FileFacts::Kind::file
                : S_ISDIR(st.st_mode) ? FileFacts::Kind::directory
                : S_ISLNK(st.st_mode) ? FileFacts::Kind::link
                                      : FileFacts::Kind::other;
  facts->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  facts->modified = static_cast<int64_t>(st.st_mtim.tv_sec);
  facts->mode = static_cast<uint32_t>(st.st_mode) & 07777;
  return 0;
}

int GiveUsualDirectoryMode(const std::string& path) {
  const mode_t mask = umask(0);
  umask(mask);
  if (chmod(path.c_str(), 0777 & ~mask) != 0) return DosErrorFromErrno(errno);
  return 0;
}

ChildModesKept::ChildModesKept() : previous_(keepModes) { keepModes = true; }

ChildModesKept::~ChildModesKept() { keepModes = previous_; }

bool ChildModesAreKept() { return keepModes; }
