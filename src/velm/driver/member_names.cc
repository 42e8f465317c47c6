/*
 * Walks the work subdirectory depth first and renames each entry whose name is not valid UTF-8 to
 * its decoding from the CODEPAGE= code page. Each rename is recorded in the archive's own changes.
 * The first name that cannot be decoded or renamed stops the walk and fails the archive with
 * createFailed.
 */
#include "velm/driver/member_names.h"

#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/code_page.h"
#include "platform/dir_search.h"
#include "platform/files.h"
#include "velm/driver/archive_context.h"

namespace {

constexpr uint8_t kEveryKind = kAttrHidden | kAttrSystem | kAttrDirectory;

// False once a name could not be given its characters. `dir` is named from
// the work subdirectory `work`.
bool DecodeBelow(Run& run, const std::string& work, const std::string& dir, OwnChanges& changes) {
  const std::string& codePage = run.settings.codePage;
  for (const DirEntry& entry : ListEntries(JoinPath(JoinPath(work, dir), "*.*"), kEveryKind)) {
    std::string name = entry.name;
    if (!IsValidUtf8(name)) {
      std::string decoded;
      const std::string from = JoinPath(dir, name);
      if (!DecodeCodePage(codePage, name, &decoded)) {
        ReportError(run.report, from + " is not a name of code page " + codePage, false);
        return false;
      }
      // Never over a file of that name: two members would become one.
      if (const int rc = RenamePath(JoinPath(work, from), JoinPath(work, JoinPath(dir, decoded)));
          rc != 0) {
        ReportError(run.report,
                    "Unable to rename " + from + " to " + JoinPath(dir, decoded) + ", error " +
                        DecimalText(rc),
                    false);
        return false;
      }
      changes.renamed.emplace_back(from, JoinPath(dir, decoded));
      // A renamed directory is entered under its decoded name, since the old name no longer exists
      // after the rename.
      name = decoded;
    }
    if ((entry.attributes & kAttrDirectory) && !DecodeBelow(run, work, JoinPath(dir, name), changes)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void DecodeMemberNames(Run& run, ArchiveContext& archive) {
  // With no code page set, nothing is decoded, not even names that are not UTF-8.
  if (run.settings.codePage.empty()) return;
  if (!DecodeBelow(run, archive.workPath, "", archive.changes)) archive.outcome.result = ArchiveResult::createFailed;
}
