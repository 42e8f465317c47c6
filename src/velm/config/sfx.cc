/*
 * Reads the SFX=, NONSFX= and NESTEDSFX= values into Settings and recognises a self-extracting
 * executable by comparing bytes at configured offsets. ParseSfxLine splits a value into extension,
 * offset and escaped signature, decodes the signature, and appends one SfxSignature while marking
 * sfxConfigured. IdentifySfx later opens the file once and tries each signature in file order
 * through MatchesAt, returning the first matching extension or empty.
 */
#include "velm/config/sfx.h"

#include <optional>

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/files.h"

namespace {

/// Decodes the escaped signature text; nothing when a "#n#" is no number.
std::optional<std::string> DecodeSignature(const std::string& text) {
  // There are three escapes: "/" takes the next character as it is, "^" gives a control byte, and
  // "#n#" gives a numeric byte.
  std::string bytes;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const bool hasNext = i + 1 < text.size();
    if (c == '/' && hasNext) {
      bytes += text[i + 1];
      i += 2;
    } else if (c == '^' && hasNext) {
      // Upper-casing first makes "^m" equal "^M": 'M' is 77, and 77 minus 64 gives 13.
      bytes += static_cast<char>(static_cast<unsigned char>(UpperChar(text[i + 1])) - 64);
      i += 2;
    } else if (c == '#') {
      // A "#" with no closing "#" takes the rest of the text as its number.
      size_t close = text.find('#', i + 1);
      const size_t end = close == std::string::npos ? text.size() : close;
      int32_t number = 0;
      if (!ParseNumber(std::string_view(text).substr(i + 1, end - i - 1), &number)) {
        return std::nullopt;
      }
      // Only the low eight bits are kept, so #300# gives byte 44.
      bytes += static_cast<char>(number & 0xFF);
      i = close == std::string::npos ? text.size() : close + 1;
    } else {
      // A "/" or "^" with nothing after it stands for itself.
      bytes += c;
      ++i;
    }
  }
  return bytes;
}

/// The first word of `text` (which starts with no blank).
std::string FirstWord(const std::string& text) {
  const std::vector<std::string> words = SplitWords(text);
  return words.empty() ? std::string() : words[0];
}

// A negative offset never matches, nor does a signature running past the end (offset 30 with 4
// bytes in a 33-byte file: 34 > 33). An empty signature matches without reading.
bool MatchesAt(File& file, uint64_t size, const SfxSignature& entry) {
  if (entry.offset < 0) return false;
  const uint64_t offset = static_cast<uint64_t>(entry.offset);
  if (offset + entry.signature.size() > size) return false;
  if (entry.signature.empty()) return true;
  if (file.Seek(offset) != 0) return false;
  std::string bytes(entry.signature.size(), '\0');
  size_t have = 0;
  // Read may return fewer bytes than asked, so the loop continues until the buffer is full. An
  // error or end of file counts as no match.
  while (have < bytes.size()) {
    const long got = file.Read(bytes.data() + have, bytes.size() - have);
    if (got <= 0) return false;
    have += static_cast<size_t>(got);
  }
  return bytes == entry.signature;
}

}  // namespace

void ParseSfxLine(Run& run, const std::string& value) {
  std::string text = Trim(value);
  SfxSignature entry;
  // The extension is the first word, upper-cased and cut to four characters.
  entry.extension = UpperCase(FirstWord(text)).substr(0, 4);
  text = Trim(std::string_view(text).substr(entry.extension.size()));
  const std::string offsetText = FirstWord(text);
  text = Trim(std::string_view(text).substr(offsetText.size()));
  // On a bad offset or an undecodable signature, a syntax error is reported and nothing is added,
  // leaving sfxConfigured as it was.
  if (!ParseNumber(offsetText, &entry.offset)) {
    ReportError(run.report, "Syntax error:  SFX=" + value, true);
    return;
  }
  std::optional<std::string> signature = DecodeSignature(text);
  if (!signature) {
    ReportError(run.report, "Syntax error:  " + value, true);
    return;
  }
  entry.signature = std::move(*signature);
  run.configured.sfxSignatures.push_back(std::move(entry));
  run.configured.sfxConfigured = true;
}

void ParseNonSfxLine(Run& run, const std::string& value) {
  const std::string word = UpperCase(Trim(value));
  // Case and surrounding blanks are ignored. BAD sets nonSfxIgnore back to false, the Settings
  // default.
  if (word == "IGNORE") {
    run.configured.nonSfxIgnore = true;
  } else if (word == "BAD") {
    run.configured.nonSfxIgnore = false;
  } else {
    ReportError(run.report, "Syntax error:  NONSFX=" + value, true);
  }
}

void ParseNestedSfxLine(Run& run, const std::string& value) {
  Settings& s = run.configured;
  const std::string word = UpperCase(Trim(value));
  if (word == "YES" || word == "ON") {
    s.nestedSfx = true;
  } else if (word == "NO" || word == "OFF") {
    s.nestedSfx = false;
  } else if (word == "BAD") {
    // BAD also turns on the examination of executables inside archives.
    s.nestedSfx = true;
    s.nestedSfxBad = true;
  } else {
    ReportError(run.report, "Syntax error:  NESTEDSFX=" + value, true);
  }
}

std::string IdentifySfx(const Run& run, const std::string& path) {
  // With no accepted SFX= line, the file is not even opened.
  if (!run.configured.sfxConfigured) return {};
  // A pipe or device under an executable's name would block the open or the
  // read; only a regular file can hold a signature.
  if (!IsRegularFile(path)) return {};
  File file;
  if (file.Open(path, File::Mode::kRead) != 0) return {};
  const uint64_t size = file.Size();
  // All signatures are tried on the one open file; MatchesAt seeks for each, and the first match
  // in file order wins.
  for (const SfxSignature& entry : run.configured.sfxSignatures) {
    if (MatchesAt(file, size, entry)) return entry.extension;
  }
  return {};
}
