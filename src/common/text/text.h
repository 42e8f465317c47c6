#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Upper-cases ASCII letters only; bytes from 80h on are never case-mapped.
std::string UpperCase(std::string_view text);
char UpperChar(char c);
/// Case-blind comparison of ASCII letters.
bool EqualsNoCase(std::string_view a, std::string_view b);

/// Removes characters of code 32 or less at both ends.
std::string Trim(std::string_view text);

/// The text after the last "/" (the whole text when there is none).
std::string FileNamePart(std::string_view path);
/// The text up to the last "/", without that "/" unless it is the root ("/").
/// Empty when there is no "/".
std::string DirectoryPart(std::string_view path);
/// Appends "/" unless the text is empty or already ends with "/".
std::string AddSeparator(std::string_view dir);
/// Joins a directory (possibly empty) and a name.
std::string JoinPath(std::string_view dir, std::string_view name);

/// The extension: at most 3 characters after the last "." of the file-name
/// part; empty when the file-name part has no ".".
std::string ExtensionOf(std::string_view path);
/// The path up to and including its last "." (in the file-name part) followed
/// by `ext`; a path without extension gets "." and `ext`; an empty path stays
/// empty.
std::string ReplaceExtension(std::string_view path, std::string_view ext);
/// `ext` in the letter case of the path's own extension: upper case when the
/// path's extension has no lower-case letter, else lower case (a.zip becomes
/// a.arj, A.ZIP becomes A.ARJ).
std::string ExtensionInCaseOf(std::string_view path, std::string_view ext);

/// Decimal text, right-aligned in `width` (wider when the number needs it).
std::string DecimalText(int64_t value, int width = 0);
std::string UnsignedText(uint64_t value, int width = 0);
/// Upper-case hexadecimal, zero-padded to `digits`.
std::string HexText(uint64_t value, int digits);

/// Splits at runs of blanks and tabs.
std::vector<std::string> SplitWords(std::string_view text);
/// Words from index `first` (0-based) on, joined with one blank.
std::string JoinWords(const std::vector<std::string>& words, size_t first);

/// Reads a whole number as the configuration does: leading blanks skipped, an
/// optional sign, decimal digits or "$" and hexadecimal digits, nothing after,
/// within the signed 32-bit range.
[[nodiscard]] bool ParseNumber(std::string_view text, int32_t* value);

/// True when `text` is well-formed UTF-8: no overlong forms, no surrogates,
/// nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

/// `word` as a POSIX shell takes it back as one word: as it is when it holds
/// only letters, digits and "/._-+=,:@%", else in single quotes.
std::string ShellWord(std::string_view word);
