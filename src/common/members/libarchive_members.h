#pragma once

#include <string>

#include "common/members/member_list.h"

/// What reading through libarchive also does with each member's content.
enum class ContentCheck {
  none,   ///< headers only
  crc32,  ///< decompress each file and put the CRC-32 of its content in `crc32`
};

/// Lists any format libarchive reads (7Z, LZH, RAR, CAB, ZIP, ...): names as
/// stored (7Z and RAR 5 store Unicode and give UTF-8), kinds, sizes, the
/// modification time as libarchive gives it (Unix seconds), and the mode where
/// the format keeps one (7Z). libarchive exposes no stored CRC-32; with
/// ContentCheck::crc32 the content is read and its CRC-32 computed, which also
/// proves that every member decompresses. `unsupported` for a format
/// libarchive does not know, `corrupt` with `error` when it cannot read on.
[[nodiscard]] ListStatus ReadLibarchiveMembers(ByteSource& source, MemberList& list,
                                               std::string& error,
                                               ContentCheck content = ContentCheck::none);
