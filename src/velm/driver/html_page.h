#pragma once

#include <string>

#include "velm/driver/run_report.h"

/// The report as one self-contained page: no network, no external file;
/// inline CSS, SVG charts of outcomes and of savings per source type, and the
/// table of archives not converted, sortable by any column (inline script).
std::string HtmlPage(const RunReport& report);
/// Writes the page beside `name` and renames it over; false with `error` set.
[[nodiscard]] bool WriteHtmlPage(const std::string& name, const RunReport& report,
                                 std::string* error);
