#pragma once

#include <string>
#include <string_view>

/// `text` as one line: a backslash doubled, a line end, return or tab as
/// "\n", "\r", "\t", any other control character as "\xHH" (as VELMJSON
/// escapes them), so that a name holding one can never split a line of the
/// log, FILES.FIX or the transcript, and each line reads back to one name.
std::string EscapedLine(std::string_view text);
