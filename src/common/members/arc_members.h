#pragma once

#include <string>

#include "common/members/member_list.h"

/// Lists an ARC archive from its entry headers, without unpacking: files only
/// (ARC has no directories, links or modes), each with its 12-character name,
/// original size, DOS date and time, and CRC-16. A self-unpacking archive may
/// have three bytes (a jump) before its first header. Methods 1 to 9 are those
/// of ARC and its old versions; any other byte, a name without terminator, a
/// missing end mark or data past the end is `corrupt`, with what is wrong and
/// its offset in `error`.
[[nodiscard]] ListStatus ReadArcMembers(ByteSource& source, MemberList& list, std::string& error);
