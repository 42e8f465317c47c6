#pragma once

#include <string>

/// Whether a file that a search found may be used: it, and the directory it
/// stands in, can be changed only by the invoking user and root. A file or
/// directory is writable by others when another user owns it, when anyone may
/// write it, or when its group may and that group is not the owner's alone.
/// A directory that anyone may write but only an entry's owner may rename or
/// delete in (the sticky bit, as /tmp) counts as safe: what another user
/// plants there is their file and fails the owner check. Every link on the
/// way, to the file or to a folder above it, is followed one at a time, and
/// it and the directory it stands in must pass the same checks: whoever can
/// repoint a link chooses the file. Other directories above the file's own
/// are not looked at: whatever another user puts in their place is owned by
/// that user and fails the same check.
/// Returns empty when `path` may be used, else why not, as a phrase that
/// follows the path ("can be written by other users").
std::string WhyNotTrusted(const std::string& path);
