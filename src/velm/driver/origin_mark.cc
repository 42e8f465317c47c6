/*
 * Records and looks up which original a velm-made archive came from. MarkOrigin first tries a tag
 * on the temporary file itself. Only where the file system keeps no tags does it fall back to a
 * tab-separated list in the archive's directory, which is rewritten whole on each call. OriginOf
 * reads the same two places in the same order. A list entry counts only while the file still has
 * the size and whole-second modification time recorded for it.
 */
#include "velm/driver/origin_mark.h"

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "common/text/text.h"
#include "platform/files.h"
#include "platform/lines.h"
#include "platform/run_error.h"

namespace {

constexpr const char* kOriginTag = "velm.origin";
constexpr const char* kListHeading = "; velm: the originals of the archives velm made here\n";

// One line of the origin list: an archive, its original, and what the archive
// looked like when velm made it.
struct OriginEntry {
  std::string name;
  std::string origin;
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
};

// The backslash is escaped too, so a tab or newline inside a name can never split a field or a
// line, and Unescaped can tell an escape from a literal backslash.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Reverses Escaped: a backslash followed by t or n gives a tab or newline, and one followed by
// anything else gives that character, so a doubled backslash gives one backslash. A lone trailing
// backslash is kept as it is.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
  }
  return out;
}

// Splits on every tab with no escaping and keeps empty fields. A line with two tabs in a row gives
// three fields, and a line with no tab gives one.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == '\t') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<OriginEntry> ReadList(const std::string& listPath) {
  std::vector<OriginEntry> entries;
  File file;
  // A list that is missing or cannot be opened reads as an empty one.
  if (file.Open(listPath, File::Mode::kRead) != 0) return entries;
  std::string text;
  char buffer[4096];
  for (long n; (n = file.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  // A line cut short by a run that was killed while writing it is no entry.
  text.erase(text.rfind('\n') + 1);
  for (const std::string& line : SplitLines(text, CarriageReturn::kept)) {
    // Lines starting with ';', such as the heading WriteList puts first, are skipped.
    if (line.empty() || line[0] == ';') continue;
    const std::vector<std::string> fields = Fields(line);
    // A line with a tab too few or too many is skipped rather than misread.
    if (fields.size() != 4) continue;
    OriginEntry entry{Unescaped(fields[0]), Unescaped(fields[1]),
                      std::strtoull(fields[2].c_str(), nullptr, 10),
                      std::strtoll(fields[3].c_str(), nullptr, 10)};
    entries.push_back(entry);
  }
  return entries;
}

// The list keeps whole seconds, so the identity's nanoseconds are truncated the same way before
// comparing. For example, 5,250,000,000 ns compares as 5.
bool Matches(const OriginEntry& entry, const FileIdentity& identity) {
  return entry.size == identity.size &&
         entry.modifiedSeconds == identity.modifiedNanoseconds / 1000000000;
}

// Writes the list beside the old one and renames it over, so that a crash
// leaves the old list or the new one, whole.
void WriteList(const std::string& listPath, const std::vector<OriginEntry>& entries) {
  std::string text = kListHeading;
  for (const OriginEntry& e : entries) {
    text += Escaped(e.name) + "\t" + Escaped(e.origin) + "\t" + std::to_string(e.size) + "\t" +
            std::to_string(e.modifiedSeconds) + "\n";
  }
  const std::string fresh = listPath + ".new";
  // A leftover that stays makes the exclusive open below fail, which reports it.
  (void)DeletePath(fresh);
  File file;
  int rc = file.Open(fresh, File::Mode::kCreateNew);
  // Each step runs only if the one before returned 0, so rc ends up holding the first error.
  if (rc == 0) rc = file.Write(text.data(), text.size());
  if (rc == 0) rc = file.Close();
  if (rc == 0) rc = ReplacePath(fresh, listPath);
  if (rc != 0) {
    // The write error is the one to report.
    (void)DeletePath(fresh);
    VELM_RUN_ERROR(rc, "writing " + listPath);
  }
}

}  // namespace

void MarkOrigin(const std::string& tempPath, const std::string& newPath,
                const std::string& originalPath) {
  // Only the file name of the original is stored, not its directory.
  const std::string origin = FileNamePart(originalPath);
  // A tag travels with the file through the rename. Any result other than done or unsupported ends
  // the run.
  switch (SetFileTag(tempPath, kOriginTag, origin)) {
    case TagResult::kDone:
      return;
    case TagResult::kUnsupported:
      break;
    case TagResult::kAbsent:
    case TagResult::kFailed:
      VELM_RUN_ERROR(kDosWriteError, "marking " + tempPath + " as made from " + origin);
  }
  // The list entry records the temporary file's size and time, which OriginOf later compares
  // against the file at newPath.
  FileIdentity made;
  if (const int rc = GetFileIdentity(tempPath, &made); rc != 0) {
    VELM_RUN_ERROR(rc, "reading " + tempPath);
  }
  const std::string dir = DirectoryPart(newPath);
  const std::string listPath = JoinPath(dir, kOriginListName);
  const std::string name = FileNamePart(newPath);
  std::vector<OriginEntry> kept;
  // Rewriting prunes the list. The old line for this name goes, since it is replaced below, and so
  // does any line whose archive is gone or no longer matches. A stale line therefore never names
  // the origin of a different file.
  for (const OriginEntry& entry : ReadList(listPath)) {
    FileIdentity now;
    if (entry.name == name || GetFileIdentity(JoinPath(dir, entry.name), &now) != 0 ||
        !Matches(entry, now)) {
      continue;
    }
    kept.push_back(entry);
  }
  kept.push_back({name, origin, made.size, made.modifiedNanoseconds / 1000000000});
  WriteList(listPath, kept);
}

std::string OriginOf(const std::string& path) {
  std::string origin;
  // Same order as MarkOrigin: a tag wins, and only a file system without tags is looked up in the
  // list. A missing tag or a failed read means no origin.
  switch (GetFileTag(path, kOriginTag, &origin)) {
    case TagResult::kDone:
      return origin;
    case TagResult::kUnsupported:
      break;
    case TagResult::kAbsent:
    case TagResult::kFailed:
      return {};
  }
  FileIdentity now;
  if (GetFileIdentity(path, &now) != 0) return {};
  const std::string name = FileNamePart(path);
  for (const OriginEntry& entry : ReadList(JoinPath(DirectoryPart(path), kOriginListName))) {
    // MarkOrigin drops any older line for the name before adding its own, so the first match is
    // the latest one written.
    if (entry.name == name && Matches(entry, now)) return entry.origin;
  }
  return {};
}
