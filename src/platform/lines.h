#pragma once

#include <string>
#include <string_view>
#include <vector>

/// What becomes of a "\r" that ends a line.
enum class CarriageReturn { kept, dropped };

/// The lines of `text` without their "\n"; a last line without one counts
/// too, and an empty text has none. With `dropped` a "\r" at a line's end
/// goes as well: lists written on DOS end their lines with CR LF.
std::vector<std::string> SplitLines(std::string_view text, CarriageReturn cr);
