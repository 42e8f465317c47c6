#pragma once

#include <vector>

#include "ui/run_view.h"
#include "velm/run.h"

/// The run's archives not converted, grouped by reason: damaged ones first,
/// then in the order each reason first came up; each group with its count,
/// where each archive now is, and what would convert them. Under failed names
/// of velm's, the hint names the command that takes them up again.
std::vector<ProblemGroup> GroupedProblems(const Run& run);
