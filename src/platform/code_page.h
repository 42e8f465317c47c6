#pragma once

#include <string>

/// True when the host can decode text of `codePage` (a name such as "CP437"
/// or "CP866").
bool IsKnownCodePage(const std::string& codePage);

/// `bytes` of `codePage` as UTF-8 in `utf8`; false when the host does not
/// know the code page or the bytes are not text of it.
bool DecodeCodePage(const std::string& codePage, const std::string& bytes, std::string* utf8);
