#pragma once

#include <string>
#include <vector>

#include "platform/descriptor.h"

/// A work subdirectory that velm makes carries a mark, so that a later
/// clean-up can tell it from a user's directory of the same name and from the
/// work of another run that is still alive. The mark is a small file beside
/// the directory, its name with kWorkMarkSuffix added, naming the run by
/// PID, start time, host and PID namespace, for people to read: it works on
/// every file system (vfat and ramfs have no user xattrs) and lies outside
/// the directory, so no archiver ever packs it. Whether its run is alive is
/// told by the lock on it (WorkLock).
inline constexpr const char* kWorkMarkSuffix = ".VELM";

/// The lock that a process holds on the mark of a work subdirectory for as
/// long as it uses the directory (flock on the mark, kept open): no other run
/// clears or enters a work subdirectory whose lock is held, whatever its mark
/// says. Let go when the directory is removed, or when the process ends.
/// Where the file system has no locks (ENOLCK, EOPNOTSUPP) it is not held,
/// and the mark alone tells.
struct WorkLock {
  Descriptor mark;  ///< the mark, open and locked; closed: none held
};

/// Writes the mark and takes its lock, then makes the directory, so that no
/// moment leaves an unmarked work subdirectory behind. A mark whose run is
/// gone and whose directory is missing is taken over. Returns 0 or the DOS
/// error number.
[[nodiscard]] int MakeMarkedDirectory(const std::string& path, WorkLock& lock);
/// Removes the (empty) directory, then its mark, then lets its lock go.
[[nodiscard]] int RemoveMarkedDirectory(const std::string& path, WorkLock& lock);
/// Takes the lock of a work subdirectory that another run left: one whose
/// lock nobody holds and whose mark says its run is gone (or is this
/// process's). False, with nothing held, otherwise.
[[nodiscard]] bool TakeLeftover(const std::string& path, WorkLock& lock);
/// Deletes the mark of `path` when its directory is missing and no live run
/// will use it (a run killed or failed between the directory and its mark).
void DropAbandonedMark(const std::string& path);
/// Whether `path` is a directory with a mark of velm's.
bool IsMarkedWorkDirectory(const std::string& path);
/// Another process holds the mark's lock, or the mark names another process
/// that is still running. A mark names its host too; a process of another
/// host cannot be looked up and counts as running unless its host is among
/// the hosts gone. A mark without a host (written before marks had one) is
/// this host's; one of another PID namespace of this host is judged by its
/// lock alone.
bool WorkDirectoryInUse(const std::string& path);
/// "HOST (process PID)" when `path` is marked by a run of another host that
/// counts as running, else "".
std::string WorkDirectoryHost(const std::string& path);
/// Hosts whose runs are over (--gone=HOST): their marks are taken for a dead
/// run's. Set once, before any mark is read.
void SetHostsGone(const std::vector<std::string>& hosts);
