/*
 * Byte-level string helpers: ASCII case handling, '/'-separated path pieces with three-letter
 * extensions, padded decimal and hex text, blank-separated words, number parsing with '$' for hex,
 * UTF-8 checking and shell quoting.
 */
#include "common/text/text.h"

#include <limits>

#include "platform/unicode.h"

char UpperChar(char c) {
  // Only ASCII a to z change; other bytes, UTF-8 included, stay.
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperChar(c);
  return result;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

namespace {

bool IsControlOrBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

bool IsLowerLetter(char c) { return c >= 'a' && c <= 'z'; }

/// Position of the "." that starts the extension of the file-name part.
size_t ExtensionDot(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A dot in a directory name is not an extension dot, so "a.b/c" has none, while ".profile"
  // counts its leading dot.
  if (dot == std::string_view::npos || dot < nameStart) return std::string_view::npos;
  return dot;
}

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (base == 16 && c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (base == 16 && c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v;
}

std::string PadLeft(std::string digits, int width) {
  // Pads only, never cuts: a number wider than width comes back whole.
  if (width > 0 && static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<size_t>(width) - digits.size(), ' ');
  }
  return digits;
}

}  // namespace

std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsControlOrBlank(text[begin])) ++begin;
  while (end > begin && IsControlOrBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string FileNamePart(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DirectoryPart(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // A name directly under the root keeps "/" as its directory; a name with no slash has an empty
  // one.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string AddSeparator(std::string_view dir) {
  std::string result(dir);
  // An empty directory gets no slash, so JoinPath("", name) is just name.
  if (!result.empty() && result.back() != '/') result += '/';
  return result;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  return AddSeparator(dir) + std::string(name);
}

std::string ExtensionOf(std::string_view path) {
  size_t dot = ExtensionDot(path);
  if (dot == std::string_view::npos) return {};
  // At most three characters: "page.html" gives "htm", and a trailing dot gives an empty
  // extension.
  return std::string(path.substr(dot + 1, 3));
}

std::string ReplaceExtension(std::string_view path, std::string_view ext) {
  if (path.empty()) return {};
  size_t dot = ExtensionDot(path);
  // Only the file-name part's extension is dropped, so "a.b/c" becomes "a.b/c.ext".
  std::string base(dot == std::string_view::npos ? path : path.substr(0, dot));
  return base + "." + std::string(ext);
}

std::string ExtensionInCaseOf(std::string_view path, std::string_view ext) {
  std::string own = ExtensionOf(path);
  // A name without extension lends its own case instead.
  std::string_view model = own;
  std::string name;
  if (own.empty()) {
    name = FileNamePart(path);
    model = name;
  }
  bool lower = false;
  // Any lower-case letter in the model makes the result lower case, otherwise it is upper case:
  // "readme" with "BAK" gives "bak", and "NOTES.TXT" with "bak" gives "BAK".
  for (char c : model) lower = lower || IsLowerLetter(c);
  std::string result(ext);
  for (char& c : result) {
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    else if (!lower) c = UpperChar(c);
  }
  return result;
}

std::string DecimalText(int64_t value, int width) {
  return PadLeft(std::to_string(value), width);
}

std::string UnsignedText(uint64_t value, int width) {
  return PadLeft(std::to_string(value), width);
}

std::string HexText(uint64_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string result;
  // The loop runs at least once, so 0 gives "0"; digits is a minimum width, so 7 with 2 gives
  // "07".
  do {
    result.insert(result.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(result.size()) < digits) {
    result.insert(0, static_cast<size_t>(digits) - result.size(), '0');
  }
  return result;
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::string JoinWords(const std::vector<std::string>& words, size_t first) {
  std::string result;
  for (size_t i = first; i < words.size(); ++i) {
    if (i > first) result += ' ';
    result += words[i];
  }
  return result;
}

bool ParseNumber(std::string_view text, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  // A sign or "$" with no digits after it fails, as does any character that is not a digit of the
  // base, trailing blanks included; value is written only on success.
  if (i == text.size()) return false;
  // One beyond the largest magnitude, so that -2147483648 fits.
  const int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + (negative ? 1 : 0);
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    int digit = DigitValue(text[i], base);
    if (digit < 0) return false;
    magnitude = magnitude * base + digit;
    // Checked after each digit, so magnitude cannot overflow: "-$80000000" gives INT32_MIN, while
    // "2147483648" fails.
    if (magnitude > limit) return false;
  }
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

bool IsValidUtf8(std::string_view text) {
  char32_t ch;
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceAt(text, i, &ch);
    // Utf8SequenceAt returns 0 for a sequence it rejects; empty text counts as valid.
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string ShellWord(std::string_view word) {
  if (!word.empty() &&
      word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                             "/._-+=,:@%") == std::string_view::npos) {
    return std::string(word);
  }
  std::string quoted = "'";
  // Each single quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
  // 'it'\''s'; an empty word becomes ''.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
