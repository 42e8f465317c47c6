#pragma once

/// Fault-injection seam for crash-safety tests. Every operation that changes
/// the disk, and every child start, calls it first. Returns 0, or an errno
/// value that the operation then reports as its failure.
///
/// Built in only with VELM_FAULT_INJECTION; then the environment variable
/// VELM_FAULT, read once, selects the fault: "N:kill" sends SIGKILL to this
/// process at the N-th call, "N:nomem" throws std::bad_alloc there, "N:errno"
/// (such as "3:28") makes the N-th call fail with that errno. "N:errno:Operation"
/// (such as "2:28:LogWrite") counts only the calls of that operation. Otherwise
/// this always returns 0.
int InjectedFault(const char* operation);

/// Whether user xattrs are to fail with ENOTSUP, as on vfat, exfat or ramfs.
/// Built in only with VELM_FAULT_INJECTION; then the environment variable
/// VELM_NO_XATTR, when set, says yes. Otherwise this is always false.
bool UserXattrsUnsupported();
