#pragma once

#include <string>

#include "common/members/member_list.h"

/// Lists an ARJ archive from its headers, without unpacking: the main header
/// (found after the stub of a self-extracting archive too), then every local
/// file header up to the end-of-archive header. Dates follow the host byte of
/// each header: UNIX and NeXT hosts store Unix seconds and a Unix mode, DOS-like
/// hosts a packed DOS date and the DOS attribute byte. Volume and chapter labels
/// are not members. A volume of a multi-volume set or a chapter archive is
/// `unsupported`: one file cannot say what the set unpacks to. On `corrupt` and
/// `unsupported`, `error` says what is wrong and at which offset.
[[nodiscard]] ListStatus ReadArjMembers(ByteSource& source, MemberList& list, std::string& error);
