#include "ui/character_columns.h"

#include <utf8proc.h>

#include <algorithm>

#include "platform/unicode.h"

int CharacterColumns(char32_t ch) {
  if (ch < 0x7F || IsControlCharacter(ch) || ch > 0x10FFFF) return 1;
  const auto c = static_cast<utf8proc_int32_t>(ch);
  // Unassigned, private and surrogate code points take a column on terminals.
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CS:
      return 1;
    default:
      return std::min(utf8proc_charwidth(c), 2);
  }
}
