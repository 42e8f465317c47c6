/*
 * Proves that a conversion kept every member, by carrying one Proof through the steps of a
 * conversion. ReadOriginalMembers reads the original's list before unpacking. CheckUnpacked
 * compares the unpacked tree with that list and sets both expected and current. Each later check
 * reads the tree again, compares it with current, excuses only the changes its step accounts for,
 * and then moves current forward. Fail logs the member and the difference and writes the result
 * into the archive's outcome. With CHECK=OFF, read stays false and every later step returns at
 * once.
 */
#include "velm/driver/conversion_proof.h"

#include <algorithm>
#include <map>

#include "common/members/libarchive_members.h"
#include "common/members/read_members.h"
#include "common/report/messages.h"
#include "common/text/text.h"
#include "platform/file_source.h"
#include "platform/file_facts.h"
#include "velm/driver/archive_context.h"

namespace {

// Where the archive starts inside a self-extracting executable: after the
// stub that its SFX= line names, when an archive stands there.
uint64_t ArchiveOffset(const Run& run, const ArchiveContext& archive, ByteSource& source) {
  // The first signature for this SFX type with a positive offset wins, provided a known format
  // begins at that offset. Otherwise the archive is taken to start at byte 0.
  if (archive.sfxType.empty()) return 0;
  for (const SfxSignature& sfx : run.settings.sfxSignatures) {
    if (sfx.extension != archive.sfxType || sfx.offset <= 0) continue;
    if (FormatAt(source, static_cast<uint64_t>(sfx.offset)) != ListedFormat::other) {
      return static_cast<uint64_t>(sfx.offset);
    }
  }
  return 0;
}

// The result defaults to notFaithful. The member and the difference are moved into the outcome, so
// `difference` is spent after the call.
void Fail(Run& run, ArchiveContext& archive, MemberDifference difference,
          ArchiveResult result = ArchiveResult::notFaithful) {
  ReportError(run.report,
              archive.path + " is left as it is: " + difference.member + ": " + difference.what,
              false);
  archive.outcome.result = result;
  archive.outcome.member = std::move(difference.member);
  archive.outcome.difference = std::move(difference.what);
}

// Member content is read into the tree only with CHECK=FULL. Otherwise the tree entries carry no
// CRC, and content comparisons are skipped.
TreeContent ContentFor(const Run& run) {
  return run.settings.memberCheck == MemberCheck::full ? TreeContent::crc32 : TreeContent::skipped;
}

std::string FormatName(ListedFormat format) {
  switch (format) {
    case ListedFormat::zip:
      return "ZIP";
    case ListedFormat::arj:
      return "ARJ";
    case ListedFormat::arc:
      return "ARC";
    case ListedFormat::sevenZip:
      return "7Z";
    case ListedFormat::lzh:
      return "LZH";
    case ListedFormat::other:
      break;
  }
  return "known";
}

// Whether libarchive stopped at a compression method or filter it lacks
// ("Unexpected codec ID", "Unsupported ... method"), not at damage.
bool UnknownMethod(const std::string& error) {
  // Uppercasing first makes the match case-blind: "Unexpected codec ID" becomes "UNEXPECTED CODEC
  // ID", which contains "CODEC".
  const std::string upper = UpperCase(error);
  return upper.find("CODEC") != std::string::npos || upper.find("UNSUPPORTED") != std::string::npos;
}

// `path` relative to the work subdirectory `work`; empty when outside it.
std::string Relative(const std::string& work, const std::string& path) {
  const std::string prefix = AddSeparator(work);
  // A starts-with test on the work path with a separator added. The remainder is the relative
  // name.
  return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : std::string();
}

// `path` after the names decoded below the work subdirectory.
std::string Renamed(std::string path, const OwnChanges& changes) {
  // Renames are applied in list order, each to the result of the ones before. With {"A~1",
  // "Alpha"}, "A~1/x.txt" becomes "Alpha/x.txt", while "A~10" is left alone because the match
  // needs the following "/".
  for (const auto& [from, to] : changes.renamed) {
    if (path == from) {
      path = to;
    } else if (path.rfind(from + "/", 0) == 0) {
      path = to + path.substr(from.size());
    }
  }
  return path;
}

// Directories take the dates they had when checked: names decoded and
// archives converted inside them changed those.
void RestoreDirectoryDates(const std::vector<TreeEntry>& expected, const std::string& work) {
  for (auto e = expected.rbegin(); e != expected.rend(); ++e) {
    if (e->kind != MemberKind::directory) continue;
    // One that cannot be dated is named by the comparison that follows.
    (void)SetModeAndTime(JoinPath(work, e->path), std::nullopt, e->modified);
  }
}

// Whether `is` is `was` after velm renamed it or cleared its attributes, and
// nothing else: the same file (inode), size and date; a mode that differs
// only by the owner's write bit where attributes were cleared; unchanged
// content where it was read.
std::string OwnChangeDiffers(const TreeEntry& was, const TreeEntry& is, bool touched,
                             bool cleared) {
  // A directory is judged only by kind and mode. An added owner write bit (0200) is excused where
  // attributes were cleared, so 0444 becoming 0644 passes.
  if (is.kind != was.kind) return "its kind changed";
  if (was.kind == MemberKind::directory) {
    return (is.mode == was.mode || (cleared && is.mode == (was.mode | 0200))) ? ""
                                                                               : "its mode changed";
  }
  // A different inode means the file was replaced rather than renamed or chmodded in place.
  if (is.inode != was.inode) return "replaced";
  if (is.size != was.size || is.modified != was.modified) return "changed";
  if (is.mode != was.mode && !(cleared && is.mode == (was.mode | 0200))) return "its mode changed";
  // Renaming or clearing attributes changes the status-change time, so that time is only checked
  // on entries velm did not touch.
  if (!touched && is.changedNs != was.changedNs) return "changed";
  // CRCs are compared only when both readings carry one, which means CHECK=FULL.
  if (was.crc32 && is.crc32 && *was.crc32 != *is.crc32) return "its content changed";
  return {};
}

// Changes made by a hook are logged one line each and never fail the archive.
void LogHookChanges(Run& run, const ArchiveContext& archive, const std::string& hook,
                    const std::vector<MemberDifference>& changes) {
  for (const MemberDifference& change : changes) {
    LogText(run.report,
            "   " + archive.path + ": " + hook + " " + change.what + " " + change.member, false);
  }
}

// Reads the new archive's list: it must be of the target's format (when
// velm knows that format) and readable. False, the archive failed, when not.
bool ReadPacked(Run& run, ArchiveContext& archive, FileSource& source, MemberList& packed,
                ListStatus& status) {
  // Checks in order: the file opens, it is not empty, and it starts with the target's format when
  // velm knows that format. Then its list is read. Each failure is createFailed.
  std::string error;
  if (!source.Open(archive.tempPath, &error)) {
    Fail(run, archive, {archive.tempPath, "it cannot be read: " + error},
         ArchiveResult::createFailed);
    return false;
  }
  const ListedFormat wanted = FormatOfType(archive.target.extension);
  if (source.Size() == 0) {
    Fail(run, archive, {archive.tempPath, "the packer made an empty file"},
         ArchiveResult::createFailed);
    return false;
  }
  if (wanted != ListedFormat::other && FormatAt(source, 0) != wanted) {
    Fail(run, archive, {archive.tempPath, "the packer made no " + FormatName(wanted) + " archive"},
         ArchiveResult::createFailed);
    return false;
  }
  status = ReadMembers(source, 0, packed, error);
  // An unsupported list is accepted only when the target's format is one velm does not know.
  // CheckPacked then skips the member comparison.
  if (status != ListStatus::ok && (status != ListStatus::unsupported || wanted != ListedFormat::other)) {
    Fail(run, archive, {archive.tempPath, "its member list cannot be read: " + error},
         ArchiveResult::createFailed);
    return false;
  }
  return true;
}

}  // namespace

// Returns with read false under CHECK=OFF. If the file does not open, read is true and the status
// stays unsupported, so later steps still track the tree but never compare it with the list.
Proof ReadOriginalMembers(Run& run, ArchiveContext& archive) {
  Proof proof;
  if (run.settings.memberCheck == MemberCheck::off) return proof;
  proof.read = true;
  FileSource source;
  std::string error;
  if (!source.Open(archive.path, &error)) {
    // The unpacker meets the same and fails the archive in its own words.
    return proof;
  }
  const uint64_t offset = ArchiveOffset(run, archive, source);
  const ListedFormat wanted = FormatOfType(archive.type);
  const ListedFormat found = FormatAt(source, offset);
  const ContentCheck content =
      run.settings.memberCheck == MemberCheck::full ? ContentCheck::crc32 : ContentCheck::none;
  OriginalMembers& original = proof.original;
  // With CHECK=FULL, each member's content is decompressed and its CRC taken during this read.
  original.status = ReadMembers(source, offset, original.list, error, content);
  if (original.status == ListStatus::corrupt && content == ContentCheck::crc32 &&
      UnknownMethod(error)) {
    // A method or filter libarchive lacks: the list is still read, and the
    // content is left to the unpacker's own check.
    LogText(run.report, "   " + archive.path + ": content not read in-process: " + error, false);
    original.list = {};
    // The second read goes without content, so a missing codec no longer makes the list corrupt.
    original.status = ReadMembers(source, offset, original.list, error);
  }
  if (original.status == ListStatus::ok) return proof;
  // Chapters and volumes fail through Fail with their own results. error names what the reader
  // found.
  if (original.status == ListStatus::chapters || original.status == ListStatus::volumes) {
    const bool chapters = original.status == ListStatus::chapters;
    Fail(run, archive,
         {archive.path, chapters ? "it holds chapters (" + error + "), which no target type holds"
                                 : "it is one volume of a set (" + error + ")"},
         chapters ? ArchiveResult::chapters : ArchiveResult::volume);
    return proof;
  }
  // An executable is whatever its stub holds; a type is the format it names.
  const bool ofItsType = wanted == ListedFormat::other || !archive.sfxType.empty() ||
                         found == wanted;
  // A corrupt list, or a file of the wrong format, is only logged, and the outcome becomes corrupt
  // without Fail's error report.
  if (original.status == ListStatus::corrupt || !ofItsType) {
    const std::string why = ofItsType ? "its member list cannot be read: " + error
                                      : "it is not a " + FormatName(wanted) + " archive";
    LogText(run.report, "   " + archive.path + ": " + why, false);
    archive.outcome.result = ArchiveResult::corrupt;
  } else if (found != ListedFormat::other || wanted != ListedFormat::other) {
    Fail(run, archive, {archive.path, "no reader knows this variant of its format: " + error},
         ArchiveResult::unchecked);
  } else {
    LogText(run.report,
            "   " + archive.path + ": its members are not checked: no reader knows its format",
            false);
  }
  return proof;
}

// One member with a Unix time kind or a stored mode is enough.
bool MadeOnUnix(const MemberList& list) {
  return std::any_of(list.members.begin(), list.members.end(), [](const Member& m) {
    return m.time.kind == MemberTime::Kind::unix || m.mode.has_value();
  });
}

// Stored dates and modes are applied before the tree is read, so the reading reflects them. With a
// list that is not ok, the tree is recorded but never compared.
void CheckUnpacked(Run& run, ArchiveContext& archive, Proof& proof) {
  if (!proof.read) return;
  const OriginalMembers& original = proof.original;
  if (original.status == ListStatus::ok) {
    PlaceBackslashNames(original.list, archive.workPath);
    SetStoredFacts(original.list, archive.workPath);
  }
  proof.expected = ReadTree(archive.workPath, ContentFor(run));
  proof.current = proof.expected;
  if (original.status != ListStatus::ok) return;
  if (auto difference = CompareUnpacked(original.list, proof.expected)) {
    Fail(run, archive, std::move(*difference));
  }
}

// Builds the expected tree by renaming each checked entry; touched marks the renamed ones.
// Directory dates are restored, and every expected path must then be found unchanged. Anything
// left over appeared. On a failure, expected and current keep their old values.
void CheckOwnChanges(Run& run, ArchiveContext& archive, Proof& proof) {
  if (!proof.read) return;
  const OwnChanges& changes = archive.changes;
  const std::string& work = archive.workPath;
  std::vector<TreeEntry> expected;
  std::map<std::string, bool> touched;
  for (TreeEntry e : proof.expected) {
    const std::string renamed = Renamed(e.path, changes);
    touched[renamed] = renamed != e.path;
    e.path = renamed;
    expected.push_back(std::move(e));
  }
  RestoreDirectoryDates(expected, work);
  std::vector<TreeEntry> now = ReadTree(work, ContentFor(run));
  std::map<std::string, const TreeEntry*> found;
  // Pointers into `now`, which is not changed while the map is in use. The map is sorted, so the
  // first path reported as appeared is the smallest.
  for (const TreeEntry& e : now) found[e.path] = &e;
  for (const TreeEntry& e : expected) {
    const auto at = found.find(e.path);
    if (at == found.end()) return Fail(run, archive, {e.path, "gone from the work subdirectory"});
    const bool cleared =
        std::find(changes.attributesCleared.begin(), changes.attributesCleared.end(), e.path) !=
        changes.attributesCleared.end();
    // Both renaming and clearing attributes count as touched, because either changes the
    // status-change time.
    if (std::string what = OwnChangeDiffers(e, *at->second, touched[e.path] || cleared, cleared);
        !what.empty()) {
      return Fail(run, archive, {e.path, what + " in the work subdirectory"});
    }
    found.erase(at);
  }
  if (!found.empty()) {
    return Fail(run, archive, {found.begin()->first, "appeared in the work subdirectory"});
  }
  proof.expected = std::move(expected);
  proof.current = std::move(now);
}

// Changes the nested conversions account for are excused. With ("/w/in/a.arj", "/w/in/a.zip")
// converted, "in/a.arj" gone and "in/a.zip" appeared pass, but "in/a.arj appeared" does not.
// Without a PRE= program, the first other change fails and current is not advanced; with one, the
// changes are logged and current moves on.
void CheckNestedChanges(Run& run, ArchiveContext& archive, Proof& proof) {
  if (!proof.read) return;
  const std::string& work = archive.workPath;
  RestoreDirectoryDates(proof.expected, work);
  std::vector<TreeEntry> now = ReadTree(work, TreeContent::skipped);
  std::vector<MemberDifference> others;
  for (MemberDifference& change : TreeChanges(proof.current, now)) {
    const bool converted = std::any_of(
        archive.changes.nestedConverted.begin(), archive.changes.nestedConverted.end(),
        [&](const auto& c) {
          return (change.member == Relative(work, c.first) && change.what != "appeared") ||
                 (change.member == Relative(work, c.second) && change.what != "gone");
        });
    if (!converted) others.push_back(std::move(change));
  }
  if (!others.empty()) {
    if (run.settings.preHook.program.empty()) {
      MemberDifference first = others.front();
      first.what += " in the work subdirectory while the archives inside were converted";
      return Fail(run, archive, std::move(first));
    }
    LogHookChanges(run, archive, "the PRE= program", others);
  }
  proof.current = std::move(now);
}

// Does nothing without a MID= program. Otherwise it logs every change and takes the new reading as
// what the packer must find.
void NoteHookChanges(Run& run, ArchiveContext& archive, Proof& proof) {
  if (!proof.read || run.settings.midHook.program.empty()) return;
  std::vector<TreeEntry> now = ReadTree(archive.workPath, TreeContent::skipped);
  LogHookChanges(run, archive, "the MID= program", TreeChanges(proof.current, now));
  proof.current = std::move(now);
}

// False covers both a failure, recorded through Fail, and a check that stopped short. True only
// when every file was decompressed in-process and matched. The new archive's format is checked
// even when read is false.
bool CheckPacked(Run& run, ArchiveContext& archive, Proof& proof) {
  FileSource source;
  MemberList packed;
  ListStatus status = ListStatus::unsupported;
  if (!ReadPacked(run, archive, source, packed, status)) return false;
  if (!proof.read) return false;
  const std::vector<TreeEntry> tree = ReadTree(archive.workPath, ContentFor(run));
  // The packer must leave the tree exactly as current recorded it.
  if (const std::vector<MemberDifference> changes = TreeChanges(proof.current, tree);
      !changes.empty()) {
    MemberDifference first = changes.front();
    first.what += " in the work subdirectory while it was packed";
    Fail(run, archive, std::move(first));
    return false;
  }
  if (status != ListStatus::ok) return false;
  const TargetLimits limits = LimitsOf(archive.target.extension);
  if (auto difference = ComparePacked(tree, packed, limits)) {
    Fail(run, archive, std::move(*difference));
    return false;
  }
  if (run.settings.memberCheck != MemberCheck::full) return false;
  const ListedFormat format = FormatAt(source, 0);
  // New ARJ and ARC archives are not read through for content here; false leaves the proof to
  // VERIFY=ON.
  if (format == ListedFormat::arj || format == ListedFormat::arc) return false;
  // Every file decompressed in-process: the content itself is compared.
  MemberList content;
  std::string error;
  if (ReadLibarchiveMembers(source, content, error, ContentCheck::crc32) != ListStatus::ok) {
    if (UnknownMethod(error)) {
      // VERIFY=ON's second unpack proves the content instead.
      LogText(run.report, "   " + archive.tempPath + ": content not read in-process: " + error,
              false);
      return false;
    }
    Fail(run, archive, {archive.tempPath, "its content cannot be read: " + error});
    return false;
  }
  // Dates and modes are blanked, so that this second comparison does not weigh what the content
  // read reports for them.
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
