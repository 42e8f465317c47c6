#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/members/member_list.h"

/// One entry below a work subdirectory, as the check sees it.
struct TreeEntry {
  std::string path;  ///< relative, "/" between levels
  MemberKind kind = MemberKind::file;
  uint64_t size = 0;
  int64_t modified = 0;           ///< seconds since 1970 UTC
  uint32_t mode = 0;              ///< permission bits
  std::optional<uint32_t> crc32;  ///< of the content, when read
  std::optional<uint16_t> crc16;  ///< ARC's CRC-16 of the content, when read
  uint64_t inode = 0;             ///< with `changedNs`: any change to the file shows
  int64_t changedNs = 0;
};

/// Whether the check reads every file's content for its CRC-32 and CRC-16.
enum class TreeContent { skipped, crc32 };

/// Every entry below `dir` in byte order of names, devices and pipes as
/// special files. A run-time error when a directory cannot be read.
std::vector<TreeEntry> ReadTree(const std::string& dir, TreeContent content);

/// The first member that differs, and how.
struct MemberDifference {
  std::string member;
  std::string what;  ///< e.g. "date 2033-08-31 10:33:44, original 2026-12-14 02:28:06"
};

/// Compares what an unpacker made with the archive's own list: every member
/// is there once with its kind, size, date (DOS dates to their 2 seconds, in
/// local time), the permission bits or read-only bit stored, and its stored
/// CRC-32 where the tree's was read. Directories that only hold members are
/// the unpacker's, not extra.
std::optional<MemberDifference> CompareUnpacked(const MemberList& original,
                                                const std::vector<TreeEntry>& tree);

/// What a type of archive cannot hold, by its type (extension): not a
/// difference when the new archive lacks it.
struct TargetLimits {
  const char* type;
  bool directories;  ///< stores directories, empty ones too
  bool modes;        ///< stores Unix permission bits
};
TargetLimits LimitsOf(const std::string& type);

/// Compares the new archive's list with the tree it was packed from: every
/// entry is there once with its kind, size, date, mode and CRC-32 as far as
/// the target holds them and the list gives them, and nothing else.
std::optional<MemberDifference> ComparePacked(const std::vector<TreeEntry>& tree,
                                              const MemberList& packed, const TargetLimits& limits);

/// Moves what an unpacker made of a name stored with "\\" between its levels
/// (a ZIP made on DOS or Windows) as one file named "d\\a.txt" into the
/// directories the list names ("d/a.txt"), as unzip does.
void PlaceBackslashNames(const MemberList& original, const std::string& dir);

/// Gives every file and directory below `dir` that `original` lists the date
/// and the permission bits it stored, so that no unpacker's rule for time
/// zones or umasks reaches the new archive: DOS dates as local time with the
/// offset of their own date, Unix times as stored. Set-user-ID, set-group-ID
/// and sticky bits are never set. Members that store no mode keep what the
/// unpacker gave them under the user's umask. One that cannot be set is named
/// by the comparison that follows.
void SetStoredFacts(const MemberList& original, const std::string& dir);

/// The differences between two readings of one tree, in the words "changed",
/// "appeared" and "gone": whatever was written, re-dated, re-moded, replaced,
/// added or removed in between. Directories are compared by kind and mode.
std::vector<MemberDifference> TreeChanges(const std::vector<TreeEntry>& before,
                                          const std::vector<TreeEntry>& after);
