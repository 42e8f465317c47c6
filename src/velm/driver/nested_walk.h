#pragma once

#include "velm/driver/archive_context.h"
#include "velm/run.h"

/// The archives inside `archive`, each handed to `handler` with a context of
/// its own at the level below; the first failure among them is `archive`'s.
/// The virus scan (/V) follows when they all passed.
void NestedWalk(Run& run, ArchiveContext& archive, const ArchiveHandler& handler);
/// NestedWalk for a top-level archive: a run-time error anywhere inside fails
/// this archive only (`nestingFailed`), and what the nested conversions left in
/// its work subdirectory is cleared away.
void NestedWalkOrFail(Run& run, ArchiveContext& archive, const ArchiveHandler& handler);
