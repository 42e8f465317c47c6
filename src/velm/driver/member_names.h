#pragma once

#include "velm/run.h"

struct ArchiveContext;

/// Gives every name below the archive's work subdirectory that is not UTF-8 the
/// characters it had in the code page of the CODEPAGE= setting, so that the
/// new archive holds Unicode names. A name that cannot be decoded, or whose
/// decoded form is already taken, fails the conversion and keeps the original.
void DecodeMemberNames(Run& run, ArchiveContext& archive);
