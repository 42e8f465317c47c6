#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>

#include "platform/trust.h"

namespace {

bool TrustedOwner(uid_t owner) { return owner == 0 || owner == getuid(); }

/// A group that only `owner` belongs to, as a primary group or as a member:
/// a user's private group, whose write bit gives no one else anything.
bool GroupOfOwnerAlone(gid_t gid, uid_t owner) {
  const group* gr = getgrgid(gid);
  const passwd* pw = getpwuid(owner);
  if (gr == nullptr || pw == nullptr) return false;
  const std::string ownerName = pw->pw_name;
  int members = 0;
  for (char** member = gr->gr_mem; *member != nullptr; ++member) {
    if (ownerName != *member) return false;
    ++members;
  }
  setpwent();
  bool alone = true;
  while (const passwd* entry = getpwent()) {
    if (entry->pw_gid != gid) continue;
    if (entry->pw_uid != owner) alone = false;
    ++members;
  }
  endpwent();
  return alone && members > 0;
}

// The kernel's form of a POSIX access ACL (system.posix_acl_access): a
// version word, then entries of a tag, permission bits and an ID.
constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kAclUser = 0x02, kAclGroup = 0x08, kAclMask = 0x10;
constexpr uint16_t kAclWrite = 0x02;

// A named user or group entry of `path`'s ACL lets someone but its owner (or
// root) write, as far as the mask lets it.
bool AclLetsOthersWrite(const std::string& path, const struct stat& st) {
  unsigned char acl[4096];
  const ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
  if (size < 4) return false;
  uint32_t version;
  std::memcpy(&version, acl, 4);
  if (version != kAclVersion) return true;  // a form not known here cannot be shown harmless
  bool maskWrites = true, namedWriter = false;
  for (ssize_t at = 4; at + 8 <= size; at += 8) {
    uint16_t tag, permissions;
    uint32_t id;
    std::memcpy(&tag, acl + at, 2);
    std::memcpy(&permissions, acl + at + 2, 2);
    std::memcpy(&id, acl + at + 4, 4);
    const bool writes = (permissions & kAclWrite) != 0;
    if (tag == kAclMask) maskWrites = writes;
    if (tag == kAclUser && writes && !TrustedOwner(id) && id != st.st_uid) namedWriter = true;
    if (tag == kAclGroup && writes && !GroupOfOwnerAlone(id, st.st_uid)) namedWriter = true;
  }
  return namedWriter && maskWrites;
}

bool WritableByOthers(const std::string& path, const struct stat& st) {
  if (!TrustedOwner(st.st_uid)) return true;
  if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) return false;
  if (AclLetsOthersWrite(path, st)) return true;
  if (st.st_mode & S_IWOTH) return true;
  return (st.st_mode & S_IWGRP) && !GroupOfOwnerAlone(st.st_gid, st.st_uid);
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string WhyNotTrustedDirectory(const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return "cannot be examined (its directory " + dir + ")";
  if (WritableByOthers(dir, st)) return "stands in " + dir + ", which other users can write";
  return {};
}

std::string Joined(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Puts the components of `path` in front of `rest`, in order.
void PushComponents(const std::string& path, std::deque<std::string>& rest) {
  std::deque<std::string> parts;
  for (size_t at = 0; at <= path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  rest.insert(rest.begin(), parts.begin(), parts.end());
}

// Follows `path` one link at a time, as the kernel does: whoever can replace
// any link on the way, or write the folder a link stands in, chooses the file.
// Sets `real` to where the path leads.
std::string WhyNotTrustedWay(const std::string& path, std::string& real) {
  std::string at = "/";
  if (path.empty() || path[0] != '/') {
    const std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
    if (!cwd) return "cannot be examined (the current directory)";
    at = cwd.get();
  }
  std::deque<std::string> rest;
  PushComponents(path, rest);
  int links = 0;
  while (!rest.empty()) {
    const std::string name = rest.front();
    rest.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      at = ParentOf(at);
      continue;
    }
    const std::string next = Joined(at, name);
    struct stat st {};
    if (lstat(next.c_str(), &st) != 0) return "cannot be examined (" + next + ")";
    if (!S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    if (++links > 40) return "cannot be examined (too many links on the way)";
    if (!TrustedOwner(st.st_uid))
      return "is reached through the link " + next + ", which belongs to another user";
    struct stat dirSt {};
    if (stat(at.c_str(), &dirSt) != 0) return "cannot be examined (the directory " + at + ")";
    if (WritableByOthers(at, dirSt))
      return "is reached through the link " + next + ", whose directory other users can write";
    std::string target(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096, '\0');
    const ssize_t size = readlink(next.c_str(), target.data(), target.size());
    if (size < 0 || static_cast<size_t>(size) >= target.size())
      return "cannot be examined (the link " + next + ")";
    target.resize(size);
    if (!target.empty() && target[0] == '/') at = "/";
    PushComponents(target, rest);
  }
  real = at;
  return {};
}

}  // namespace

std::string WhyNotTrusted(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "cannot be examined";
  if (!TrustedOwner(st.st_uid))
    return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  if (WritableByOthers(path, st)) return "can be written by other users";
  if (std::string why = WhyNotTrustedDirectory(ParentOf(path)); !why.empty()) return why;
  std::string real;
  if (std::string why = WhyNotTrustedWay(path, real); !why.empty()) return why;
  const std::string realParent = ParentOf(real);
  if (realParent != ParentOf(path)) return WhyNotTrustedDirectory(realParent);
  return {};
}
