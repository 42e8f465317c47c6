#include "platform/dir_search.h"

#include <algorithm>

#include "platform/unicode.h"

namespace {

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Length of the UTF-8 character that starts at `i` ("?" matches one
// character, not one byte); a byte that starts none counts as one.
size_t CharLength(std::string_view s, size_t i) {
  char32_t ch;
  return std::max<size_t>(Utf8SequenceAt(s, i, &ch), 1);
}

bool MatchWhole(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharLength(name, n);
    } else if (p < pattern.size() && FoldAscii(pattern[p]) == FoldAscii(name[n])) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // Let the last "*" take one more character and try again from there.
      starN += CharLength(name, starN);
      p = starP;
      n = starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (MatchWhole(pattern, name)) return true;
  // "NAME.*" also stands for NAME without an extension.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return MatchWhole(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}
