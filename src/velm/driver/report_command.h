#pragma once

#include <string>
#include <vector>

#include "platform/exit_code.h"

/// `velm --report FILE... [--html=PAGE]`: prints the summary, writes the page,
/// and returns the exit code of the collection as the files tell it (at
/// least 2 when input was passed over).
ExitCode RunReportRequest(const std::vector<std::string>& files, const std::string& html);
