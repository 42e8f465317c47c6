#include "velm/driver/attribute_check.h"

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/dir_search.h"
#include "platform/files.h"
#include "platform/links.h"
#include "velm/driver/archive_context.h"

namespace {

constexpr uint8_t kOddAttributes = kAttrReadOnly | kAttrHidden | kAttrSystem;

std::string AttributeWords(uint8_t attributes) {
  std::string words;
  if (attributes & kAttrReadOnly) words += "READ-ONLY ";
  if (attributes & kAttrHidden) words += "HIDDEN ";
  if (attributes & kAttrSystem) words += "SYSTEM";
  return words;
}

// The specification as seen from the work subdirectory.
std::string SpecFromWorkDirectory(const std::string& spec) {
  return !spec.empty() && spec[0] == '/' ? spec : "../" + spec;
}

void ReportLink(Run& run, ArchiveContext& archive, const std::string& path) {
  archive.outcome.result = ArchiveResult::funnyAttributes;
  if (run.report.logLevel == 2) {
    LogRawLine(run.report, "  " + path + " in " + SpecFromWorkDirectory(archive.level.spec) +
                               " is a symbolic link");
  } else {
    ReportError(run.report, path + " is a symbolic link", false);
  }
}

// Links in the subdirectories that /B keeps; symbolic links read as system
// files, never as directories, so this never walks through one. `dir` is
// named from the work subdirectory.
void CheckLinksBelow(Run& run, ArchiveContext& archive, const std::string& dir) {
  const std::string& work = archive.workPath;
  for (const DirEntry& entry :
       ListEntries(JoinPath(work, dir + "/*.*"), kOddAttributes | kAttrDirectory)) {
    const std::string path = dir + "/" + entry.name;
    if (IsSymbolicLink(JoinPath(work, path))) {
      ReportLink(run, archive, path);
    } else if (entry.attributes & kAttrDirectory) {
      CheckLinksBelow(run, archive, path);
    }
  }
}

}  // namespace

void CheckAttributes(Run& run, ArchiveContext& archive) {
  const Settings& s = run.settings;
  Reporter& report = run.report;
  const std::string& work = archive.workPath;
  for (const DirEntry& entry :
       ListEntries(JoinPath(work, "*.*"), kOddAttributes | kAttrDirectory)) {
    // A packer follows a link: whatever it points at, /etc/passwd say, would
    // end up in the new archive. No switch lets one through.
    if (IsSymbolicLink(JoinPath(work, entry.name))) {
      ReportLink(run, archive, entry.name);
      continue;
    }
    if (entry.attributes & kAttrDirectory) {
      CheckLinksBelow(run, archive, entry.name);
      continue;
    }
    const uint8_t odd = entry.attributes & kOddAttributes;
    if (odd == 0) continue;
    if (s.stripAttributes) {
      const int rc = SetAttributes(JoinPath(work, entry.name), entry.attributes & kAttrArchive);
      if (rc == 0) {
        archive.changes.attributesCleared.push_back(entry.name);
        if (report.logLevel == 2) {
          LogRawLine(report, "   -- Odd attributes stripped from " + entry.name + ":  " +
                                 AttributeWords(odd));
        }
        continue;
      }
      // The attributes stay: the file is judged as without /S.
      ReportError(
          report,
          "Unable to strip attributes from " + entry.name + " (error " + std::to_string(rc) + ")",
          false);
    }
    if (s.flagAttributes) {
      archive.outcome.result = ArchiveResult::funnyAttributes;
      if (report.logLevel == 2) {
        LogRawLine(report, "  " + entry.name + " in " +
                               SpecFromWorkDirectory(archive.level.spec) +
                               " has funny attributes:  " + AttributeWords(odd));
      } else {
        ReportError(report, entry.name + " contains funny attributes", false);
      }
    }
  }
}
