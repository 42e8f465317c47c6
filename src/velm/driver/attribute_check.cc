#include "velm/driver/attribute_check.h"

#include "common/report/messages.h"
#include "platform/dir_search.h"
#include "platform/files.h"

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

}  // namespace

void CheckAttributes(Run& run) {
  const Settings& s = run.settings;
  Reporter& report = run.report;
  for (const DirEntry& entry : FindEntries("*.*", kOddAttributes)) {
    if (entry.attributes & kAttrDirectory) continue;
    const uint8_t odd = entry.attributes & kOddAttributes;
    if (odd == 0) continue;
    if (s.stripAttributes) {
      if (report.logLevel == 2) {
        LogRawLine(report, "   -- Odd attributes stripped from " + entry.name + ":  " +
                               AttributeWords(odd));
      }
      SetAttributes(entry.name, entry.attributes & kAttrArchive);
    } else if (s.flagAttributes) {
      run.state.archiveResult = ArchiveResult::funnyAttributes;
      if (report.logLevel == 2) {
        LogRawLine(report, "  " + entry.name + " in " +
                               SpecFromWorkDirectory(run.state.currentSpec) +
                               " has funny attributes:  " + AttributeWords(odd));
      } else {
        ReportError(report, entry.name + " contains funny attributes", false);
      }
    }
  }
}
