#pragma once

#include <vector>

#include "common/members/member_list.h"
#include "velm/driver/member_check.h"
#include "velm/run.h"

struct ArchiveContext;

/// An archive's own list, read in-process before it is unpacked.
struct OriginalMembers {
  ListStatus status = ListStatus::unsupported;  ///< only `ok` is checked against
  MemberList list;
};

/// What the proof of one conversion holds from step to step: the original's
/// list, then each reading of the work subdirectory, so that every change
/// between the unpacker and the packer is velm's own, known, or a hook's,
/// logged, and the packer gets what the original held.
struct Proof {
  OriginalMembers original;
  bool read = false;                ///< the tree is read between the steps (CHECK= not OFF)
  std::vector<TreeEntry> expected;  ///< the tree as it must be, velm's own changes applied
  std::vector<TreeEntry> current;   ///< the last reading, which the next step must find
};

/// Reads the list of the archive (after the stub of a self-extracting one),
/// with each member's content CRC with CHECK=FULL where the format stores
/// none. An archive that is not of its type's format, or whose list cannot
/// be parsed, fails as corrupt; a variant of a format velm reads that no
/// reader knows keeps the original as unchecked; an archive of a format velm
/// reads nothing of is noted in the log. Nothing is read with CHECK=OFF.
Proof ReadOriginalMembers(Run& run, ArchiveContext& archive);

/// True when the archive's headers say it was made on Unix (Unix dates or
/// modes): the type's UNIXUNARC= line unpacks it, when there is one.
bool MadeOnUnix(const MemberList& list);

/// Right after unpacking: gives every member the date and mode the original
/// stored, then compares the tree with the original's list. A difference
/// makes the archive notFaithful, named in the log.
void CheckUnpacked(Run& run, ArchiveContext& archive, Proof& proof);

/// After velm's own changes (names decoded, attributes cleared): the tree is
/// the checked one with exactly those changes, and nothing else changed.
void CheckOwnChanges(Run& run, ArchiveContext& archive, Proof& proof);

/// After the archives inside were converted: what changed is their
/// conversions, and what a PRE= program run for them changed, which is
/// logged; without a PRE= program nothing else may change.
void CheckNestedChanges(Run& run, ArchiveContext& archive, Proof& proof);

/// After the MID= program: what it changed is logged, and is what the packer
/// must find.
void NoteHookChanges(Run& run, ArchiveContext& archive, Proof& proof);

/// After packing: the packer left the tree as it found it, and the new
/// archive is of the target's format, readable, and holds that tree. True
/// when the check read every file of the new archive through (CHECK=FULL on a
/// type libarchive reads), so that VERIFY=ON's second unpack would prove
/// nothing more.
bool CheckPacked(Run& run, ArchiveContext& archive, Proof& proof);
