#pragma once

#include <string>

#include "velm/run.h"

/// Name of the file that records, where the file system keeps no user
/// xattrs, which original each archive velm made in its directory came from.
inline constexpr const char* kOriginListName = "VELM.ORG";

/// Records that velm made the temporary archive `tempPath`, which is about to
/// take the name `newPath`, from `originalPath`: a tag on the file itself, or
/// a line of the directory's origin list where tags are not kept. Called
/// before the rename, so that no moment shows the new archive unmarked.
void MarkOrigin(const std::string& tempPath, const std::string& newPath,
                const std::string& originalPath);
/// The file name of the original that velm made `path` from; "" for a file
/// that velm did not make (or whose contents changed since).
std::string OriginOf(const std::string& path);
