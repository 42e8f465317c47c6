#pragma once

#include <string>

/// Whether `path` itself is a symbolic link (never follows it).
bool IsSymbolicLink(const std::string& path);
