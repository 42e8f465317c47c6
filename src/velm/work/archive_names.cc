/*
 * Builds the names a conversion places beside an archive. MarkedExtension is the shared step:
 * FailedName and SpareName apply it with '!' and '#', and TypeOfFailedMark reverses it by marking
 * each candidate type and comparing the result. TempArchiveName gives each worker slot its own
 * name, IsTemporaryName recognises those names, and NewArchiveName swaps in the target extension.
 */
#include "velm/work/archive_names.h"

#include <string_view>

#include "common/text/text.h"

namespace {

// The text after the last "." of the file-name part, whole: a four-letter
// table extension must survive into the temporary name.
std::string WholeExtension(const std::string& path) {
  const std::string name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

std::string MarkedExtension(const std::string& path, char mark) {
  std::string ext = ExtensionOf(path);
  // With no extension the result is two marks ("README" gives "!!"); a one-letter extension gets
  // the mark appended ("Z" gives "Z!").
  if (ext.empty()) return std::string(2, mark);
  if (ext.size() == 1) return ext + mark;
  // Otherwise the second character is overwritten and the length kept, so "ZIP" becomes "Z!P".
  ext[1] = mark;
  return ext;
}

std::string FailedName(const std::string& archivePath) {
  return ReplaceExtension(archivePath, MarkedExtension(archivePath, '!'));
}

std::string TypeOfFailedMark(const std::string& extension, const std::vector<std::string>& types) {
  // Every marked extension holds a '!', so without one nothing can match.
  if (extension.find('!') == std::string::npos) return {};
  std::string found;
  for (const std::string& type : types) {
    if (!EqualsNoCase(MarkedExtension("." + type, '!'), extension)) continue;
    // Two different types with the same mark make the answer uncertain, so none is returned; a
    // type listed twice is not a conflict.
    if (!found.empty() && found != type) return {};
    found = type;
  }
  return found;
}

std::string SpareName(const std::string& newPath) {
  return ReplaceExtension(newPath, MarkedExtension(newPath, '#'));
}

std::string TempArchiveName(const std::string& newPath, int slot) {
  std::string base = "$VELMTMP";
  // Slots 1 to 9 get a leading zero, so slot 3 gives "$VELMT03" and slot 42 gives "$VELMT42":
  // eight characters either way.
  if (slot > 0) base = "$VELMT" + std::string(slot < 10 ? "0" : "") + std::to_string(slot);
  return JoinPath(DirectoryPart(newPath), base + "." + WholeExtension(newPath));
}

bool IsTemporaryName(const std::string& name) {
  constexpr std::string_view kTemporary = "$VELMTMP.";
  constexpr std::string_view kWorkers = "$VELMT";
  const std::string_view text = name;
  // The name must be longer than "$VELMTMP.", so at least one character follows the dot; this also
  // keeps the index read below inside the string.
  if (text.size() <= kTemporary.size()) return false;
  if (EqualsNoCase(text.substr(0, kTemporary.size()), kTemporary)) return true;
  // The worker form needs exactly two digits after "$VELMT" and then a dot; "$VELMT1.7Z" and
  // "$VELMT123.7Z" both fail the position check.
  return EqualsNoCase(text.substr(0, kWorkers.size()), kWorkers) &&
         text.find_first_not_of("0123456789", kWorkers.size()) == kWorkers.size() + 2 &&
         text[kWorkers.size() + 2] == '.';
}

std::string NewArchiveName(const std::string& archivePath, const std::string& extension) {
  // Of its own type an archive keeps its name, letter case and all: a.Zip
  // must not become a.zip, which may be another archive.
  if (EqualsNoCase(WholeExtension(archivePath), extension)) return archivePath;
  return ReplaceExtension(archivePath, ExtensionInCaseOf(archivePath, extension));
}
