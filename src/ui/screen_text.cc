/*
 * Turns screen text (UTF-8, with code page 437 for bytes that do not decode) into characters and
 * column counts, and builds on that to wrap, cut and pad text for display. NextScreenChar is the
 * one decoder: every other function walks its text with it. FitName, TextColumns and WrappedRows
 * measure in terminal columns by summing CharacterColumns, while FitToColumns counts characters.
 * ChildLines reshapes a child program's output into indented lines.
 */
#include "ui/screen_text.h"

#include <algorithm>
#include <vector>

#include "platform/lines.h"
#include "platform/unicode.h"
#include "ui/character_columns.h"

namespace {

// Code page 437, 80h to FFh.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

}  // namespace

char32_t NextScreenChar(std::string_view text, size_t& pos) {
  // `pos` must lie inside `text`: the byte there is read without a check.
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  // ASCII bytes read the same in UTF-8 and in code page 437.
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  char32_t ch;
  // A nonzero length from Utf8SequenceAt takes the whole sequence. Otherwise only the lead byte is
  // used, and the bytes after it are read again as characters of their own.
  if (size_t length = Utf8SequenceAt(text, pos, &ch)) {
    pos += length;
    return ch;
  }
  ++pos;
  // `lead` is at least 0x80 here, so the index falls in 0 to 127.
  return kCp437High[lead - 0x80];
}

std::vector<std::string> WrappedRows(std::string_view text, int columns) {
  std::vector<std::string> rows;
  while (TextColumns(text) > columns) {
    // The last blank with no more than `columns` columns before it.
    size_t cut = std::string_view::npos;
    int used = 0;
    // The scan stops once the columns so far pass `columns`, so `cut` is the last blank with at
    // most that many columns before it. With 80 columns, "* ERROR *    " and a 61-character path
    // put a blank at byte 74, which becomes the break.
    for (size_t pos = 0; pos < text.size() && used <= columns;) {
      const size_t at = pos;
      const char32_t ch = NextScreenChar(text, pos);
      if (ch == U' ') cut = at;
      used += CharacterColumns(ch);
    }
    // With no blank in reach, or only one at the very start, the rest is kept whole as the last
    // row.
    if (cut == std::string_view::npos || cut == 0) break;
    rows.emplace_back(text.substr(0, cut));
    // The blank at the break is skipped, not carried to the next row.
    text.remove_prefix(cut + 1);
  }
  rows.emplace_back(text);
  return rows;
}

int TextColumns(std::string_view text) {
  int columns = 0;
  for (size_t pos = 0; pos < text.size();) columns += CharacterColumns(NextScreenChar(text, pos));
  return columns;
}

std::string FitName(std::string_view name, int columns) {
  std::vector<size_t> starts;  // byte offset of every character
  std::vector<int> at;         // columns before every character
  int total = 0;
  for (size_t pos = 0; pos < name.size();) {
    starts.push_back(pos);
    at.push_back(total);
    total += CharacterColumns(NextScreenChar(name, pos));
  }
  // The closing entry makes at[count] the total, so at[head + 1] is defined for the last character
  // too.
  starts.push_back(name.size());
  at.push_back(total);
  if (total <= columns) return std::string(name);
  // Once the name is too long, 0 columns or fewer give an empty string, and 1 gives just "~".
  if (columns <= 0) return {};
  const int count = static_cast<int>(starts.size()) - 1;
  // Keep a short extension ("~.zip") when at least one column of the name
  // proper stays in front of the "~".
  int tailColumns = 0;
  size_t tailStart = name.size();
  const size_t dot = name.rfind('.');
  // A dot at byte 0 marks no extension.
  if (dot != std::string_view::npos && dot > 0) {
    const int dotIndex =
        static_cast<int>(std::lower_bound(starts.begin(), starts.end(), dot) - starts.begin());
    const int extension = total - at[dotIndex];
    // The extension, dot included, may have at most five characters and must leave at least one
    // column for the name proper; "long.backup" has seven and loses it.
    if (count - dotIndex <= 5 && columns - 1 - extension >= 1) {
      tailColumns = extension;
      tailStart = dot;
    }
  }
  const int room = columns - 1 - tailColumns;
  int head = 0;
  while (head < count && at[head + 1] <= room) ++head;
  std::string out(name.substr(0, starts[head]));
  out += '~';
  if (tailColumns > 0) out += name.substr(tailStart);
  return out;
}

std::string FitToColumns(std::string_view text, int count, bool pad) {
  size_t pos = 0;
  int columns = 0;
  // Counts characters, not columns: a wide character counts one.
  while (pos < text.size() && columns < count) {
    (void)NextScreenChar(text, pos);
    ++columns;
  }
  // `pos` sits at a character boundary, so no sequence is split.
  std::string result(text.substr(0, pos));
  if (pad && columns < count) result.append(static_cast<size_t>(count - columns), ' ');
  return result;
}

std::vector<std::string> ChildLines(std::string_view text) {
  std::vector<std::string> shown;
  for (std::string& line : SplitLines(text, CarriageReturn::dropped)) {
    // Only the text after the last '\r' in a line is kept, the state a progress display ended on.
    if (const size_t cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
    // Lines of only blanks and tabs are dropped.
    if (line.find_first_not_of(" \t") != std::string::npos) shown.push_back("    | " + line);
  }
  return shown;
}
