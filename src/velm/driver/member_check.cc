/*
 * Checks archive conversions on disk. ReadTree walks a work directory into TreeEntry records,
 * optionally with each file's CRC-32 and CRC-16. CompareUnpacked, ComparePacked and TreeChanges
 * set that tree against the old archive's list, the new archive's list or a later reading of the
 * same tree. The two list comparisons reduce both sides to Facts, which hold only what that side
 * knows, and Differs names the first field that disagrees. PlaceBackslashNames and SetStoredFacts
 * adjust an unpacked tree, and whatever they cannot do is left for a later comparison to name.
 */
#include "velm/driver/member_check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "common/integrity/crc16.h"
#include "common/integrity/crc32.h"
#include "common/text/text.h"
#include "platform/clock.h"
#include "platform/dir_search.h"
#include "platform/file_facts.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace {

// Only the nine permission bits are compared or set, so set-user-ID, set-group-ID and sticky bits
// drop out: 04751 becomes 0751.
constexpr uint32_t kPermissionBits = 0777;
// A tree entry counts as read-only when its owner cannot write it, which is set against a DOS
// read-only attribute.
constexpr uint32_t kOwnerWrite = 0200;
constexpr uint8_t kDosReadOnly = 0x01;
// A DOS date is kept in 2-second steps; packers round either way.
constexpr int64_t kDosStep = 2;

// LimitsOf matches these types case-insensitively. ARC holds neither directories nor modes, so
// neither is checked in a new ARC archive.
constexpr TargetLimits kLimits[] = {
    {"7Z", true, true},  {"ZIP", true, true},   {"ARJ", true, true},
    {"LZH", true, true}, {"ARC", false, false},
};

constexpr size_t kReadBlock = 256 * 1024;

void ReadContentCrcs(const std::string& path, TreeEntry& entry) {
  File file;
  if (const int rc = file.Open(path, File::Mode::kRead); rc != 0) {
    VELM_RUN_ERROR(rc, "reading " + path);
  }
  std::vector<char> block(kReadBlock);
  // CRC-32 starts from all ones and is complemented at the end. CRC-16 starts from 0 with no final
  // step. Both run over the same blocks in one pass.
  uint32_t crc32 = 0xFFFFFFFFu;
  uint16_t crc16 = 0;
  for (;;) {
    const long got = file.Read(block.data(), block.size());
    // Read returns the error code negated, so the sign is flipped back. A return of 0 ends the
    // file.
    if (got < 0) VELM_RUN_ERROR(static_cast<int>(-got), "reading " + path);
    if (got == 0) break;
    crc32 = Crc32Update(crc32, block.data(), static_cast<size_t>(got));
    crc16 = Crc16Update(crc16, block.data(), static_cast<size_t>(got));
  }
  entry.crc32 = ~crc32;
  entry.crc16 = crc16;
}

void Collect(const std::string& dir, const std::string& prefix, TreeContent content,
             std::vector<TreeEntry>& tree) {
  // Hidden, system and directory entries are requested too, so none of them escapes the
  // comparisons.
  for (const DirEntry& e :
       FindEntries(JoinPath(dir, "*"), kAttrHidden | kAttrSystem | kAttrDirectory)) {
    const std::string path = JoinPath(dir, e.name);
    FileFacts facts;
    if (const int rc = GetFileFacts(path, &facts); rc != 0) VELM_RUN_ERROR(rc, "reading " + path);
    TreeEntry entry;
    entry.path = prefix + e.name;
    // A link is recorded as a link and not followed. Devices, pipes and other non-regular kinds
    // become special.
    entry.kind = facts.kind == FileFacts::Kind::directory ? MemberKind::directory
                 : facts.kind == FileFacts::Kind::link    ? MemberKind::link
                 : facts.kind == FileFacts::Kind::other   ? MemberKind::special
                                                          : MemberKind::file;
    entry.size = facts.size;
    entry.modified = facts.modified;
    entry.mode = facts.mode;
    entry.inode = facts.inode;
    entry.changedNs = facts.changedNs;
    // With TreeContent::skipped the CRC fields stay empty, and then they are never compared.
    if (content == TreeContent::crc32 && facts.kind == FileFacts::Kind::file) {
      ReadContentCrcs(path, entry);
    }
    tree.push_back(entry);
    // Depth first: a directory comes before its contents, whose paths carry its path and "/" as a
    // prefix, e.g. "dir" then "dir/b.txt".
    if (entry.kind == MemberKind::directory) Collect(path, entry.path + "/", content, tree);
  }
}

std::string KindText(MemberKind kind) {
  switch (kind) {
    case MemberKind::file:
      return "a file";
    case MemberKind::directory:
      return "a directory";
    case MemberKind::link:
      return "a link";
    case MemberKind::special:
      return "a special file";
  }
  return "";
}

std::string DateText(int64_t seconds) {
  const LocalTime t = LocalTimeOf(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

std::string OctalText(uint32_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

// What both sides of a comparison can say of one entry; what a side does not
// know is left out and not compared.
struct Facts {
  MemberKind kind = MemberKind::file;
  uint64_t size = 0;
  // Empty when that side keeps no date; dates are then not compared.
  std::optional<int64_t> modified;
  int64_t step = 1;  ///< seconds the date is kept to
  std::optional<uint32_t> mode;
  std::optional<bool> readOnly;
  std::optional<uint32_t> crc32;
  std::optional<uint16_t> crc16;
};

Facts FactsOf(const Member& m, bool modes) {
  Facts f{m.kind, m.size, std::nullopt, 1, std::nullopt, std::nullopt, m.crc32, m.crc16};
  if (m.time.kind == MemberTime::Kind::dos) {
    // A DOS date of 0 reads as the DOS epoch (TimeFromDosStamp).
    f.modified = TimeFromDosStamp(m.time.dos);
    // With a two-second step, a DOS date 1 second away from the tree still agrees.
    f.step = kDosStep;
  } else if (m.time.kind == MemberTime::Kind::unix) {
    f.modified = m.time.unixSeconds;
  }
  // For a target without Unix modes, neither mode nor read-only is compared.
  if (!modes) return f;
  if (m.mode) {
    f.mode = *m.mode & kPermissionBits;
  } else if (m.dosAttributes && m.kind == MemberKind::file) {
    f.readOnly = (*m.dosAttributes & kDosReadOnly) != 0;
  }
  return f;
}

Facts FactsOf(const TreeEntry& e) {
  // A tree entry always supplies date, mode and read-only, so the member side decides what is
  // compared. For example, 0444 gives read-only and 0644 gives writable.
  return {e.kind, e.size, e.modified, 1, e.mode & kPermissionBits, (e.mode & kOwnerWrite) == 0,
          e.crc32, e.crc16};
}

std::string ReadOnlyText(bool readOnly) { return readOnly ? "read-only" : "writable"; }

// How `now` differs from `was`, in the words "FIELD NOW, LABEL WAS"; empty when
// they agree.
std::string Differs(const Facts& was, const Facts& now, const std::string& label) {
  const std::string sep = ", " + label + " ";
  // Kind is checked first, because the other fields cannot be compared across kinds. For links,
  // nothing else is compared.
  if (was.kind != now.kind) return KindText(now.kind) + sep + KindText(was.kind);
  if (was.kind == MemberKind::link) return {};
  if (was.kind == MemberKind::file && was.size != now.size) {
    return "size " + std::to_string(now.size) + sep + std::to_string(was.size);
  }
  if (was.modified && now.modified) {
    // The coarser step decides. A DOS side lets 1 second apart agree, while two Unix times must be
    // equal.
    const int64_t step = std::max(was.step, now.step);
    const int64_t apart = *now.modified > *was.modified ? *now.modified - *was.modified
                                                        : *was.modified - *now.modified;
    if (apart >= step) return "date " + DateText(*now.modified) + sep + DateText(*was.modified);
  }
  if (was.mode && now.mode && *was.mode != *now.mode) {
    return "mode " + OctalText(*now.mode) + sep + OctalText(*was.mode);
  }
  if (was.readOnly && now.readOnly && *was.readOnly != *now.readOnly) {
    return ReadOnlyText(*now.readOnly) + sep + ReadOnlyText(*was.readOnly);
  }
  // CRCs come last, and only when both sides give one, so a member without a stored CRC is not
  // checked for content.
  if (was.crc32 && now.crc32 && *was.crc32 != *now.crc32) {
    return "CRC-32 " + HexText(*now.crc32, 8) + sep + HexText(*was.crc32, 8);
  }
  if (was.crc16 && now.crc16 && *was.crc16 != *now.crc16) {
    return "CRC-16 " + HexText(*now.crc16, 4) + sep + HexText(*was.crc16, 4);
  }
  return {};
}

// The first name listed twice; two members never become one.
std::optional<MemberDifference> Duplicate(const MemberList& list, const char* where) {
  std::set<std::string> seen;
  for (const Member& m : list.members) {
    // insert returns false for a path already seen, so the second occurrence in list order is the
    // one named.
    if (!seen.insert(m.path).second)
      return MemberDifference{m.path, std::string("listed twice ") + where};
  }
  return std::nullopt;
}

// The date and mode `m` stored, given to its file or directory below `dir`.
int SetStoredFactsOf(const Member& m, const std::string& dir) {
  std::optional<int64_t> modified;
  // A member with neither a DOS nor a Unix time gets no date, and SetModeAndTime is not given one.
  if (m.time.kind == MemberTime::Kind::dos) modified = TimeFromDosStamp(m.time.dos);
  if (m.time.kind == MemberTime::Kind::unix) modified = m.time.unixSeconds;
  const std::string path = JoinPath(dir, m.path);
  // A member that stores no mode gets what a new file gets, whatever the
  // unpacker made of it.
  if (!m.mode) {
    const bool readOnly = m.dosAttributes && (*m.dosAttributes & kDosReadOnly) != 0;
    // The read-only flag is passed only for files. If this call fails, the date is not set either.
    if (const int rc = GiveUsualMode(path, readOnly && m.kind == MemberKind::file); rc != 0) {
      return rc;
    }
  }
  std::optional<uint32_t> mode;
  if (m.mode) mode = *m.mode & kPermissionBits;
  return SetModeAndTime(path, mode, modified);
}

}  // namespace

std::vector<TreeEntry> ReadTree(const std::string& dir, TreeContent content) {
  std::vector<TreeEntry> tree;
  Collect(dir, "", content, tree);
  return tree;
}

std::optional<MemberDifference> CompareUnpacked(const MemberList& original,
                                                const std::vector<TreeEntry>& tree) {
  // Duplicates are checked first, because the map below keeps only one entry per path.
  if (auto twice = Duplicate(original, "in the archive, unpacked once")) return twice;
  std::map<std::string, const TreeEntry*> unpacked;
  // Matched entries are erased, so whatever remains after the member loop is extra.
  for (const TreeEntry& e : tree) unpacked[e.path] = &e;
  std::set<std::string> holders;
  for (const Member& m : original.members) {
    // Each leading part of the path is a directory the unpacker had to make: "a/b/c.txt" adds "a"
    // and "a/b".
    for (size_t slash = m.path.find('/'); slash != std::string::npos;
         slash = m.path.find('/', slash + 1)) {
      holders.insert(m.path.substr(0, slash));
    }
    const auto found = unpacked.find(m.path);
    if (found == unpacked.end()) return MemberDifference{m.path, "not unpacked"};
    // The member is the earlier value, labelled "original", and the tree entry is the current one,
    // giving texts like "size 2, original 3".
    if (std::string what = Differs(FactsOf(m, true), FactsOf(*found->second), "original");
        !what.empty()) {
      return MemberDifference{m.path, what};
    }
    unpacked.erase(found);
  }
  // Leftovers come in path order. A directory is excused only when some member lies below it, so
  // an extra empty directory is still reported.
  for (const auto& [path, entry] : unpacked) {
    if (entry->kind == MemberKind::directory && holders.contains(path)) continue;
    return MemberDifference{path, "unpacked, but not in the archive's list"};
  }
  return std::nullopt;
}

TargetLimits LimitsOf(const std::string& type) {
  const std::string upper = UpperCase(type);
  for (const TargetLimits& limits : kLimits) {
    if (upper == limits.type) return limits;
  }
  // An unknown type is held to everything: both directories and modes are compared.
  return {"", true, true};
}

std::optional<MemberDifference> ComparePacked(const std::vector<TreeEntry>& tree,
                                              const MemberList& packed,
                                              const TargetLimits& limits) {
  if (auto twice = Duplicate(packed, "in the new archive")) return twice;
  std::map<std::string, const Member*> stored;
  for (const Member& m : packed.members) stored[m.path] = &m;
  for (const TreeEntry& e : tree) {
    if (e.kind == MemberKind::directory && !limits.directories) continue;
    const auto found = stored.find(e.path);
    if (found == stored.end()) return MemberDifference{e.path, "missing from the new archive"};
    // Here the tree is the earlier value, and the new archive's member is the current one,
    // labelled "packed".
    if (std::string what = Differs(FactsOf(e), FactsOf(*found->second, limits.modes), "packed");
        !what.empty()) {
      return MemberDifference{e.path, "in the new archive " + what};
    }
    stored.erase(found);
  }
  // A stored member that no tree entry matched is extra, and the one with the smallest path is
  // named.
  if (!stored.empty()) {
    return MemberDifference{stored.begin()->first,
                            "in the new archive, but not among the files packed"};
  }
  return std::nullopt;
}

void PlaceBackslashNames(const MemberList& original, const std::string& dir) {
  for (const Member& m : original.members) {
    if (m.path.find('/') == std::string::npos || m.kind == MemberKind::link) continue;
    std::string flat = m.path;
    std::replace(flat.begin(), flat.end(), '/', '\\');
    // For "d/a.txt" this looks for "d\\a.txt" in `dir`, makes "d" level by level, ignoring
    // failures such as an existing directory, and renames the file.
    const std::string from = JoinPath(dir, flat);
    const std::string to = JoinPath(dir, m.path);
    // Skipped when the target name exists or the flat one does not, so a second call moves
    // nothing.
    if (FileExists(to) || !FileExists(from)) continue;
    // One that cannot be placed is named by the comparison that follows.
    for (size_t slash = m.path.find('/'); slash != std::string::npos;
         slash = m.path.find('/', slash + 1)) {
      (void)MakeDirectory(JoinPath(dir, m.path.substr(0, slash)));
    }
    (void)RenamePath(from, to);
  }
}

void SetStoredFacts(const MemberList& original, const std::string& dir) {
  // Files are set at once and directories afterwards. Links and special members are not touched.
  std::vector<const Member*> directories;
  for (const Member& m : original.members) {
    if (m.kind == MemberKind::directory) {
      directories.push_back(&m);
    } else if (m.kind == MemberKind::file) {
      (void)SetStoredFactsOf(m, dir);
    }
  }
  // Deepest first: dating a directory's contents would change its own date.
  std::sort(directories.begin(), directories.end(), [](const Member* a, const Member* b) {
    // Depth is the count of "/" in the path, so "a/b" comes before "a".
    return std::count(a->path.begin(), a->path.end(), '/') >
           std::count(b->path.begin(), b->path.end(), '/');
  });
  for (const Member* m : directories) (void)SetStoredFactsOf(*m, dir);
}

std::vector<MemberDifference> TreeChanges(const std::vector<TreeEntry>& before,
                                          const std::vector<TreeEntry>& after) {
  std::vector<MemberDifference> changes;
  std::map<std::string, const TreeEntry*> now;
  // Found entries are erased, so whatever is left at the end has appeared.
  for (const TreeEntry& e : after) now[e.path] = &e;
  for (const TreeEntry& was : before) {
    const auto found = now.find(was.path);
    if (found == now.end()) {
      changes.push_back({was.path, "gone"});
      continue;
    }
    const TreeEntry& is = *found->second;
    // Inode and change time catch a file that was rewritten or replaced while keeping the same
    // size and date.
    const bool file = was.kind == MemberKind::file;
    if (is.kind != was.kind || (is.mode & kPermissionBits) != (was.mode & kPermissionBits) ||
        (file && (is.size != was.size || is.modified != was.modified || is.inode != was.inode ||
                  is.changedNs != was.changedNs))) {
      changes.push_back({was.path, "changed"});
    }
    now.erase(found);
  }
  // Entries that appeared come last, in path order, after the gone and changed ones in the order
  // of `before`.
  for (const auto& [path, entry] : now) changes.push_back({path, "appeared"});
  return changes;
}
