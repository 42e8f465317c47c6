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
};

/// Whether the check reads every file's content for its CRC-32.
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

/// Gives the members stored with the DOS date 0 (undated) the DOS epoch,
/// 1980-01-01 00:00:00, as their stored value says, in place of whatever date
/// the unpacker invented.
void DateUndatedMembers(const MemberList& original, const std::string& dir);

/// Directories of `tree` (read below `dir`) that `original` does not list, made
/// by the unpacker to hold members, get the user's usual mode: unpacked with
/// the umask off, they would reach the new archive writable by everyone.
void GiveUnlistedDirectoriesTheUsualMode(const MemberList& original,
                                         const std::vector<TreeEntry>& tree,
                                         const std::string& dir);
