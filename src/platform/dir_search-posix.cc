#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/attributes-posix.h"
#include "platform/dir_search.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The entries of the directory part of `pathPattern` that match its file
// part, in byte order; 0 or the errno of the failure, with no entries then.
// An entry that cannot be examined fails the listing: a directory that may be
// read but not searched would otherwise look empty.
int ListMatches(const std::string& pathPattern, uint8_t allowed, std::vector<DirEntry>* found,
                std::string* directoryName) {
  std::vector<DirEntry>& entries = *found;
  entries.clear();
  size_t slash = pathPattern.rfind('/');
  std::string& directory = *directoryName;
  directory = slash == std::string::npos ? std::string(".")
              : slash == 0               ? std::string("/")
                                         : pathPattern.substr(0, slash);
  std::string pattern = slash == std::string::npos ? pathPattern : pathPattern.substr(slash + 1);
  if (pattern.empty()) return 0;

  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
  if (!dir) return errno;
  std::string prefix = directory == "/" ? "/" : directory + "/";
  const uint8_t hiddenKinds = kAttrHidden | kAttrSystem | kAttrDirectory;

  for (;;) {
    errno = 0;
    const dirent* d = readdir(dir.get());
    if (d == nullptr) break;
    std::string name = d->d_name;
    if (name == "." || name == ".." || !WildcardMatch(pattern, name)) continue;
    struct stat st;
    if (fstatat(dirfd(dir.get()), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since the directory was read: not there any more.
      if (errno == ENOENT) continue;
      const int err = errno;
      entries.clear();
      return err;
    }
    DirEntry entry;
    entry.attributes = AttributesFromStat(prefix + name, name, st);
    if (entry.attributes & hiddenKinds & ~allowed) continue;
    entry.name = std::move(name);
    entry.stamp = StampFromStat(st);
    entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    entries.push_back(std::move(entry));
  }
  if (errno != 0) {
    const int err = errno;
    entries.clear();
    return err;
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return 0;
}

// A directory that is not there is a path not found.
int ListingDosError(int err) { return err == ENOENT ? kDosPathNotFound : DosErrorFromErrno(err); }

}  // namespace

std::vector<DirEntry> FindEntries(const std::string& pathPattern, uint8_t allowed) {
  std::vector<DirEntry> entries;
  std::string directory;
  (void)ListMatches(pathPattern, allowed, &entries, &directory);
  return entries;
}

std::vector<DirEntry> ListEntries(const std::string& pathPattern, uint8_t allowed) {
  std::vector<DirEntry> entries;
  std::string directory;
  if (const int err = ListMatches(pathPattern, allowed, &entries, &directory); err != 0) {
    VELM_RUN_ERROR(ListingDosError(err), "listing " + directory, err);
  }
  return entries;
}

int SearchDirectory(const std::string& pathPattern, uint8_t allowed,
                    std::vector<DirEntry>* entries) {
  std::string directory;
  const int err = ListMatches(pathPattern, allowed, entries, &directory);
  return err == 0 ? 0 : ListingDosError(err);
}

bool FindFirstEntry(const std::string& pathPattern, DirEntry* entry) {
  std::vector<DirEntry> entries =
      FindEntries(pathPattern, kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory);
  if (entries.empty()) return false;
  *entry = std::move(entries.front());
  return true;
}
