#pragma once

#include <string>

#include "velm/driver/run_report.h"

/// The report as one self-contained page, to be forwarded: no network, no
/// external file. A headline (what was converted, space saved, when, on which
/// hosts, with which command lines), the summary in sentences, the archives
/// not converted by reason (worst first, with what would convert them and
/// what their programs said), and a table of them to sort and filter (inline
/// script); a print style.
std::string HtmlPage(const RunReport& report);
/// Writes the page to a fresh file beside `name` and renames it over; only a
/// regular file at `name` is replaced. False with `error` set.
[[nodiscard]] bool WriteHtmlPage(const std::string& name, const RunReport& report,
                                 std::string* error);
