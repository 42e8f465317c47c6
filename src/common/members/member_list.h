#pragma once

// What an archive says it holds, read from its headers without unpacking: the
// independent account that a conversion is checked against.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_source.h"

enum class MemberKind {
  file,
  directory,
  link,
  special,  ///< a device or FIFO: a name and a mode, no content
};

/// A member's stored date, as the format and the archive's host keep it.
struct MemberTime {
  enum class Kind {
    none,  ///< the format stores no date for this member
    dos,   ///< a packed DOS date and time in local time, 2-second steps
    unix,  ///< seconds since 1970 UTC
  };
  Kind kind = Kind::none;
  uint32_t dos = 0;          ///< for Kind::dos: the stored value, 0 included
  int64_t unixSeconds = 0;   ///< for Kind::unix
};

/// One entry of an archive's own list.
struct Member {
  std::string path;   ///< the stored name bytes, "/" between levels, no leading "./" or "/"
  MemberKind kind = MemberKind::file;
  uint64_t size = 0;  ///< unpacked size in bytes (0 for directories)
  MemberTime time;
  std::optional<uint32_t> mode;          ///< Unix permission bits (07777) where stored
  std::optional<uint8_t> dosAttributes;  ///< DOS attribute byte where stored
  std::optional<uint32_t> crc32;         ///< stored CRC-32 of the content where there is one
  std::optional<uint16_t> crc16;         ///< stored CRC-16 (ARC's, polynomial 0xA001) instead
};

struct MemberList {
  std::vector<Member> members;  ///< in stored order, duplicates kept
};

enum class ListStatus {
  ok,
  corrupt,      ///< a header could not be parsed: the archive is damaged
  unsupported,  ///< no reader knows this format: nothing can be said
  chapters,     ///< several chapters of the same files (ARJ): no target holds them
  volumes,      ///< one volume of a set that holds members across several files (ARJ)
};
