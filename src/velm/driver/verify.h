#pragma once

#include <string>

#include "velm/run.h"

struct ArchiveContext;

/// How many names the check directory may try: "Z.I_P", then "Z.I_P.1"...
inline constexpr int kCheckNames = 10;

/// Unpacks the archive's new archive (at its temporary name) with the target
/// type's unpacker into a check directory inside its work subdirectory, under
/// the first of its names that no packed file holds, and compares its files
/// (names, sizes, CRC-32) with those of the work subdirectory, which were
/// packed. True when they are the same; else `problem` says what differs, or
/// that the check directory could not be made.
[[nodiscard]] bool VerifyPackedArchive(Run& run, const ArchiveContext& archive, std::string* problem);
