/*
 * Builds the list of unconverted archives shown after the summary: each problem's outcome and
 * reason map to list words, problems with the same words form one group, and each group gets a
 * heading with its count, one line per archive and an optional hint.
 */
#include "velm/driver/problem_list.h"

#include "common/text/escaped_line.h"
#include "velm/driver/archive_report.h"
#include "velm/driver/list_words.h"
#include "velm/work/archive_names.h"

std::vector<ProblemGroup> GroupedProblems(const Run& run) {
  std::vector<ListWords> words;
  for (const Problem& problem : run.problems) {
    words.push_back(WordsFor(problem.outcome, problem.reason));
  }
  std::vector<ProblemGroup> groups;
  for (const std::vector<size_t>& members : GroupByWords(words)) {
    // All members share the same words, so the first member's words stand for the group.
    const ListWords& why = words[members.front()];
    ProblemGroup group;
    group.heading = why.list + ": " + std::to_string(members.size());
    std::vector<std::string> failedNames;
    for (const size_t i : members) {
      const Problem& problem = run.problems[i];
      group.problems.push_back(
          {EscapedLine(PathFromStart(run, problem.path)),
           problem.now.empty() ? "" : "  -- " + SetAsideText(run, problem.path, problem.now)});
      // Only archives renamed to their failed name in place, not moved to BAD, are offered to the
      // command again.
      if (!problem.now.empty() && problem.now == FailedName(problem.path)) {
        failedNames.push_back(PathFromStart(run, problem.now));
      }
    }
    if (!why.hint.empty()) {
      group.hint = why.hint;
      const std::string command = CommandAgain(failedNames, why.again);
      if (!command.empty()) group.hint += ": " + command;
    }
    groups.push_back(std::move(group));
  }
  return groups;
}
