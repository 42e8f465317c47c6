/*
 * Verifies a newly packed archive by unpacking it with the target type's unpacker into a check
 * directory. It then compares two manifests, each mapping a relative path to its size and CRC-32:
 * one of the work subdirectory whose files were packed, and one of what the unpacker produced. The
 * check directory is made inside the work subdirectory, and it is emptied and removed after the
 * unpack whatever the unpack's result.
 */
#include "velm/driver/verify.h"

#include <cstdint>
#include <map>

#include "common/integrity/checksum_file.h"
#include "common/text/text.h"
#include "platform/dir_search.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/work_mark.h"
#include "velm/driver/archive_context.h"
#include "velm/work/plain_name.h"
#include "velm/work/work_directory.h"
#include "velm/programs/catalogue.h"
#include "velm/programs/runner.h"
#include "velm/config/templates.h"

namespace {

struct FileFacts {
  uint64_t size = 0;
  uint32_t crc = 0;
};
using Manifest = std::map<std::string, FileFacts>;

// Every file below `dir` by its path relative to it; directories themselves
// are not compared, since not every archive type stores empty ones.
void Collect(const std::string& dir, const std::string& prefix, Manifest& manifest) {
  // Hidden, system and directory entries are listed too, so hidden files are compared and
  // subdirectories are entered with their names prefixed, as in "sub/inner.txt".
  for (const DirEntry& e :
       ListEntries(JoinPath(dir, "*"), kAttrHidden | kAttrSystem | kAttrDirectory)) {
    const std::string path = JoinPath(dir, e.name);
    const std::string relative = prefix + e.name;
    if (e.attributes & kAttrDirectory) {
      Collect(path, relative + "/", manifest);
      continue;
    }
    FileFacts facts{e.size, 0};
    // A file whose CRC cannot be read keeps its entry with ~0u as the CRC, so its name and size
    // are still compared.
    if (!FileCrc32(path, &facts.crc)) facts.crc = ~0u;
    manifest[relative] = facts;
  }
}

// Returns the first difference in name order. Every packed file that is missing or differs is
// reported before any added file, and an empty string means the two trees match.
std::string Compare(const Manifest& packed, const Manifest& unpacked) {
  for (const auto& [name, facts] : packed) {
    const auto found = unpacked.find(name);
    if (found == unpacked.end()) return name + " is missing";
    if (found->second.size != facts.size || found->second.crc != facts.crc) {
      return name + " differs";
    }
  }
  for (const auto& entry : unpacked) {
    if (!packed.contains(entry.first)) return entry.first + " was added";
  }
  return {};
}

}  // namespace

bool VerifyPackedArchive(Run& run, const ArchiveContext& archive, std::string* problem) {
  const std::string& extension = archive.target.extension;
  const ArchiveType* unpacker = FindArchiveType(run.settings.unpackers, extension);
  if (!unpacker) {
    *problem = "no UNARC= entry for " + extension;
    return false;
  }
  const FoundProgram& found = LookUpUnpacker(run, *unpacker);
  if (found.status != ProgramStatus::found) {
    *problem = "its unpacker cannot be used";
    return false;
  }

  const std::string& work = archive.workPath;
  Manifest packed;
  // The work subdirectory is read before the check directory exists inside it, so the check's own
  // files never enter the packed manifest.
  Collect(work, "", packed);

  // Inside the work subdirectory, so that whatever an interrupted run leaves
  // goes with it; under the first name that no unpacked file holds.
  std::string check;
  for (int n = 0; n < kCheckNames && check.empty(); ++n) {
    const std::string name = JoinPath(
        work, n == 0 ? kWorkName : std::string(kWorkName) + "." + std::to_string(n));
    uint8_t attributes = 0;
    // A name counts as taken when a file or directory already holds it or its work-mark name;
    // GetAttributes returning 0 means that name was found.
    if (GetAttributes(name, &attributes) == 0 ||
        GetAttributes(name + kWorkMarkSuffix, &attributes) == 0) {
      continue;
    }
    check = MakeWorkDirectory(run, name);
    // A failed creation ends the search instead of trying the later names.
    if (check.empty()) break;
  }
  if (check.empty()) {
    *problem = "unable to create its check directory in " + work;
    return false;
  }
  bool failed;
  {
    const PlainName packedName(run, archive.tempPath, PlainName::Kind::kExisting);
    failed = RunProgram(run, found.path,
                        ExpandTemplate(packedName.Path(), unpacker->commandTemplate), check)
                 .Failed();
  }
  Manifest unpacked;
  Collect(check, "", unpacked);
  ClearTreeOrFail(check);
  RemoveWorkDirectory(run, check);

  *problem = failed ? "its unpacker reported an error" : Compare(packed, unpacked);
  return problem->empty();
}
