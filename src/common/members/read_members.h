#pragma once

#include <cstdint>
#include <string>

#include "common/members/member_list.h"

/// The archive format a list reader knows, by the archive's first bytes.
enum class ListedFormat { zip, arj, arc, other };

/// The format the bytes at `offset` start (the stub of a self-extracting
/// archive comes before `offset`).
ListedFormat FormatAt(ByteSource& source, uint64_t offset);

/// Lists the archive that starts at `offset` of `source` with the reader its
/// first bytes call for, never by its name: ZIP from its central directory,
/// ARJ and ARC with our own header readers, everything else through
/// libarchive. `unsupported` when no reader knows it.
[[nodiscard]] ListStatus ReadMembers(ByteSource& source, uint64_t offset, MemberList& list,
                                     std::string& error);
