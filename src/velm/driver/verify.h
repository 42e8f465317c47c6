#pragma once

#include <string>

#include "velm/run.h"

/// Name of the check directory. It is made beside the work subdirectory, so
/// no file of the archive being checked can hold the name.
inline constexpr const char* kCheckName = "Z.I_P.CHK";

/// Unpacks the new archive at `tempPath` with the target type's unpacker into
/// a check directory beside the current one (the work subdirectory) and
/// compares its files (names, sizes, CRC-32) with those of the current
/// directory, which were packed. True when they are the same; else `problem`
/// says what differs, or that the check directory could not be made.
bool VerifyPackedArchive(Run& run, const std::string& tempPath, std::string* problem);
