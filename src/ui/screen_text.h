#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// Screen text: UTF-8, where bytes that are not UTF-8 are code page 437
/// characters (velm's box lines, names from old archives).

/// `name` cut to at most `columns` terminal columns, with "~" at the cut; the
/// extension stays when there is room, so "averylongname.zip" fits 12 columns
/// as "averylo~.zip". Invalid UTF-8 bytes count one column each.
std::string FitName(std::string_view name, int columns);

/// `text` cut to `count` screen characters, padded with blanks to that count
/// when `pad`.
std::string FitToColumns(std::string_view text, int count, bool pad);

/// Terminal columns of screen text (see NextScreenChar).
int TextColumns(std::string_view text);

/// `text` in rows of at most `columns` columns, broken at blanks (the blank
/// at a break dropped); a word wider than a row stays whole.
std::vector<std::string> WrappedRows(std::string_view text, int columns);

/// Decodes one character of screen text at `pos` and moves `pos` past it:
/// UTF-8, or a code page 437 byte where the bytes are not valid UTF-8.
char32_t NextScreenChar(std::string_view text, size_t& pos);

/// The lines of what a child wrote as they are shown: each at the last state
/// its own progress ("\r" between steps) left, after "    | ", blank ones
/// left out.
std::vector<std::string> ChildLines(std::string_view text);
