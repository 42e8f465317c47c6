#include "velm/driver/conversion_proof.h"

#include <algorithm>

#include "common/members/libarchive_members.h"
#include "common/members/read_members.h"
#include "common/report/messages.h"
#include "platform/file_source.h"
#include "velm/driver/archive_context.h"
#include "velm/driver/member_check.h"

namespace {

// Where the archive starts inside a self-extracting executable: after the
// stub that its SFX= line names, when an archive stands there.
uint64_t ArchiveOffset(const Run& run, const ArchiveContext& archive, ByteSource& source) {
  if (archive.sfxType.empty()) return 0;
  for (const SfxSignature& sfx : run.settings.sfxSignatures) {
    if (sfx.extension != archive.sfxType || sfx.offset <= 0) continue;
    if (FormatAt(source, static_cast<uint64_t>(sfx.offset)) != ListedFormat::other) {
      return static_cast<uint64_t>(sfx.offset);
    }
  }
  return 0;
}

void NoteUnchecked(Run& run, const std::string& type) {
  std::vector<std::string>& noted = run.state.typesNotChecked;
  if (std::find(noted.begin(), noted.end(), type) != noted.end()) return;
  noted.push_back(type);
  LogText(run.report,
          "   Members of " + type + " archives are not checked: no reader knows their format.",
          false);
}

void Fail(Run& run, ArchiveContext& archive, MemberDifference difference) {
  ReportError(run.report,
              archive.path + " is left as it is: " + difference.member + ": " + difference.what,
              false);
  archive.outcome.result = ArchiveResult::notFaithful;
  archive.outcome.member = std::move(difference.member);
  archive.outcome.difference = std::move(difference.what);
}

TreeContent ContentFor(const Run& run) {
  return run.settings.memberCheck == MemberCheck::full ? TreeContent::crc32 : TreeContent::skipped;
}

}  // namespace

OriginalMembers ReadOriginalMembers(Run& run, ArchiveContext& archive) {
  OriginalMembers original;
  if (run.settings.memberCheck == MemberCheck::off) return original;
  FileSource source;
  std::string error;
  if (!source.Open(archive.path, &error)) {
    // The unpacker meets the same and fails the archive in its own words.
    return original;
  }
  original.status = ReadMembers(source, ArchiveOffset(run, archive, source), original.list, error);
  if (original.status == ListStatus::corrupt) {
    LogText(run.report, "   " + archive.path + ": its member list cannot be read: " + error, false);
    archive.outcome.result = ArchiveResult::corrupt;
  } else if (original.status == ListStatus::unsupported) {
    NoteUnchecked(run, archive.type);
  }
  return original;
}

bool MadeOnUnix(const MemberList& list) {
  return std::any_of(list.members.begin(), list.members.end(), [](const Member& m) {
    return m.time.kind == MemberTime::Kind::unix || m.mode.has_value();
  });
}

void CheckUnpacked(Run& run, ArchiveContext& archive, const OriginalMembers& original) {
  if (original.status != ListStatus::ok) return;
  DateUndatedMembers(original.list, archive.workPath);
  const std::vector<TreeEntry> tree = ReadTree(archive.workPath, ContentFor(run));
  if (auto difference = CompareUnpacked(original.list, tree)) {
    Fail(run, archive, std::move(*difference));
    return;
  }
  GiveUnlistedDirectoriesTheUsualMode(original.list, tree, archive.workPath);
}

bool CheckPacked(Run& run, ArchiveContext& archive) {
  if (run.settings.memberCheck == MemberCheck::off) return false;
  FileSource source;
  std::string error;
  if (!source.Open(archive.tempPath, &error)) return false;
  MemberList packed;
  const ListStatus status = ReadMembers(source, 0, packed, error);
  if (status == ListStatus::unsupported) {
    NoteUnchecked(run, archive.target.extension);
    return false;
  }
  if (status == ListStatus::corrupt) {
    Fail(run, archive, {archive.tempPath, "its member list cannot be read: " + error});
    return false;
  }
  const std::vector<TreeEntry> tree = ReadTree(archive.workPath, ContentFor(run));
  const TargetLimits limits = LimitsOf(archive.target.extension);
  if (auto difference = ComparePacked(tree, packed, limits)) {
    Fail(run, archive, std::move(*difference));
    return false;
  }
  if (run.settings.memberCheck != MemberCheck::full) return false;
  if (FormatAt(source, 0) == ListedFormat::arj || FormatAt(source, 0) == ListedFormat::arc) {
    return false;
  }
  // Every file decompressed in-process: the content itself is compared.
  MemberList content;
  if (ReadLibarchiveMembers(source, content, error, ContentCheck::crc32) != ListStatus::ok) {
    Fail(run, archive, {archive.tempPath, "its content cannot be read: " + error});
    return false;
  }
  for (Member& m : content.members) {
    m.time = {};
    m.mode.reset();
  }
  if (auto difference = ComparePacked(tree, content, {"", limits.directories, false})) {
    Fail(run, archive, std::move(*difference));
    return false;
  }
  return true;
}
