#pragma once

#include <string>

#include "velm/run.h"

/// Unpacks the new archive at `tempPath` with the target type's unpacker into
/// a work subdirectory of the current one and compares its files (names,
/// sizes, CRC-32) with those of the current directory, which were packed.
/// True when they are the same; else `problem` says what differs.
bool VerifyPackedArchive(Run& run, const std::string& tempPath, std::string* problem);
