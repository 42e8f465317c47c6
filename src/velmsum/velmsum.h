#pragma once

#include <ostream>
#include <string>
#include <string_view>

/// A list line in the form it is looked up and reported in: doubled "/"
/// removed (a pair at the very start stays), nothing else changed.
std::string CleanPath(std::string_view line);

/// Text of a run-time error number as velmsum reports it.
std::string RunErrorName(int code);

/// Builds VELM.CRC in `outputDir` (the current directory when empty) from the
/// list file: one report line per listed name on `report`. The old VELM.CRC
/// is replaced only after a complete run. Returns the exit code: 0, or the
/// DOS error number after a run-time error, which is reported on `errors`.
[[nodiscard]] int BuildChecksumFile(const std::string& listPath, const std::string& outputDir,
                                    std::ostream& report, std::ostream& errors);
