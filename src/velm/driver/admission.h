#pragma once

#include <string>

#include "velm/driver/archive_context.h"
#include "velm/run.h"

// What decides, before an archive is opened, whether it is taken up: its
// target type and unpacker, its new name and the nesting limits. Each check
// that passes an archive over reports and records it.

/// The steps shared by a conversion and a plan: the target type (/O), the
/// unpacker, the new name. The unpacker when the archive can go on, else
/// nullptr (it was passed over and recorded).
const ArchiveType* PrepareArchive(Run& run, ArchiveContext& archive);
/// The result of an archive whose unpacker cannot be used.
ArchiveResult UnusableUnpackerResult(const Run& run, const ArchiveType& unpacker);
/// A new name longer than the file system takes: passed over.
bool NewNameTooLong(Run& run, const ArchiveContext& archive);
/// NESTDEPTH=: an archive nested deeper stays inside its parent as it is.
bool NestedTooDeep(Run& run, const ArchiveContext& archive);
/// NESTCOUNT=: the archive holding one nested archive too many fails.
bool TooManyNested(Run& run, ArchiveContext& archive);
/// A file that converting the archive would overwrite or delete and must not
/// stands in the way: passed over.
bool TargetTaken(Run& run, const ArchiveContext& archive);
