#pragma once

#include "common/members/member_list.h"
#include "velm/run.h"

struct ArchiveContext;

/// An archive's own list, read in-process before it is unpacked.
struct OriginalMembers {
  ListStatus status = ListStatus::unsupported;  ///< only `ok` is checked against
  MemberList list;
};

/// Reads the list of the archive (after the stub of a self-extracting one).
/// A list that cannot be parsed fails the archive as corrupt, its reason
/// logged; a format that no reader knows is noted once per type and not
/// checked. Nothing is read with CHECK=OFF.
OriginalMembers ReadOriginalMembers(Run& run, ArchiveContext& archive);

/// True when the archive's headers say it was made on Unix (Unix dates or
/// modes): the type's UNIXUNARC= line unpacks it, when there is one, and the
/// unpacker runs with umask 0 so that the stored modes come through.
bool MadeOnUnix(const MemberList& list);

/// Right after unpacking, before anything changes the work subdirectory:
/// dates the undated members as stored, then compares the tree with the
/// original's list. A difference makes the archive notFaithful, named in the log.
void CheckUnpacked(Run& run, ArchiveContext& archive, const OriginalMembers& original);

/// After packing: lists the new archive and compares it with the work
/// subdirectory as it was packed. True when the check read every file of the
/// new archive through (CHECK=FULL on a type libarchive reads), so that
/// VERIFY=ON's second unpack would prove nothing more.
bool CheckPacked(Run& run, ArchiveContext& archive);
