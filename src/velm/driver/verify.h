#pragma once

#include <string>

#include "velm/run.h"

/// How many names the check directory may try: "Z.I_P", then "Z.I_P.1"...
inline constexpr int kCheckNames = 10;

/// Unpacks the new archive at `tempPath` with the target type's unpacker into
/// a check directory inside the current one (the work subdirectory), under
/// the first of its names that no packed file holds, and compares its files
/// (names, sizes, CRC-32) with those of the current directory, which were
/// packed. True when they are the same; else `problem` says what differs, or
/// that the check directory could not be made.
[[nodiscard]] bool VerifyPackedArchive(Run& run, const std::string& tempPath, std::string* problem);
