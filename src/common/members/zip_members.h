#pragma once

#include <string>

#include "common/members/member_list.h"

/// Lists a ZIP archive from its central directory (found from the end, so a
/// self-extracting stub in front is passed over): the stored name bytes, the
/// CRC-32, the sizes, the host's mode or DOS attributes, and the date: the
/// exact Unix time of an extended-timestamp or NTFS field where there is one,
/// else the DOS date as stored. `corrupt` with `error` saying why when the
/// directory cannot be parsed; `unsupported` when no end record is found.
[[nodiscard]] ListStatus ReadZipMembers(ByteSource& source, MemberList& list, std::string& error);
