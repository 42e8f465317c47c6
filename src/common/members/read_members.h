#pragma once

#include <cstdint>
#include <string>

#include "common/members/member_list.h"

#include "common/members/libarchive_members.h"

/// The archive formats velm tells by their first bytes.
enum class ListedFormat { zip, arj, arc, sevenZip, lzh, other };

/// The format an archive of `type` (an extension such as "ZIP", any case)
/// is in; `other` for a type velm does not know the bytes of.
ListedFormat FormatOfType(const std::string& type);

/// The format the bytes at `offset` start (the stub of a self-extracting
/// archive comes before `offset`).
ListedFormat FormatAt(ByteSource& source, uint64_t offset);

/// Lists the archive that starts at `offset` of `source` with the reader its
/// first bytes call for, never by its name: ZIP from its central directory,
/// ARJ and ARC with our own header readers, everything else through
/// libarchive. `unsupported` when no reader knows it. With ContentCheck::crc32
/// a member whose format stores no CRC-32 gets the CRC-32 of its content,
/// read through libarchive.
[[nodiscard]] ListStatus ReadMembers(ByteSource& source, uint64_t offset, MemberList& list,
                                     std::string& error,
                                     ContentCheck content = ContentCheck::none);
