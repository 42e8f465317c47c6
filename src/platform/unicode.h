#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// Length of the well-formed UTF-8 sequence at `pos` (no overlong form, no
/// surrogate, nothing above U+10FFFF), with its character in `ch`; 0 when
/// the bytes there are not one. An ASCII byte is a sequence of 1.
size_t Utf8SequenceAt(std::string_view text, size_t pos, char32_t* ch);

/// UTF-8 encoding of one character.
std::string EncodeUtf8(char32_t ch);

/// C0 and C1 control codes and DEL, which are never shown as they are.
bool IsControlCharacter(char32_t ch);
