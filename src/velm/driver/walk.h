#pragma once

#include <cstdint>
#include <string>

#include "velm/driver/candidates.h"
#include "velm/run.h"

/// Next file specification from the arguments or an "@" list file.
bool NextSpec(Run& run, std::string* spec);
/// Sets specExtension, sameType, preventInEffect and keepInEffect.
void SplitSpec(Run& run, const std::string& spec);
/// Whether the specification's type may be walked (with its error message).
bool CheckSpecType(Run& run);
bool AgeAccepted(Run& run, uint32_t stamp);
void WalkSpec(Run& run, const std::string& spec, const ArchiveHandler& handler);
void WalkOneType(Run& run, const std::string& spec, const ArchiveHandler& handler);
void WalkAllTypes(Run& run, const std::string& spec, const ArchiveHandler& handler);
void WalkTree(Run& run, const std::string& spec, const ArchiveHandler& handler);
/// Attribute byte of the first entry matching `path` (every kind), or 0.
uint8_t FileAttributes(const std::string& path);
bool FileExists(const std::string& path);
