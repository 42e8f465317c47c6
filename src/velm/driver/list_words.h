#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "velm/outcome.h"

// How the list after the summary, the text report and the page name why an
// archive was not converted, and how they group the archives: one rule for
// all three.

/// Why an archive was not converted, in the list's words.
struct ListWords {
  std::string list;  ///< "archive is corrupt", "new archive already exists"
  Severity severity = Severity::failed;
  std::string hint;   ///< what would convert such archives; empty: nothing known
  std::string again;  ///< the switches to name them with under their failed names
};

/// The words of an outcome and, for a skipped archive, its reason.
ListWords WordsFor(Outcome outcome, SkipReason reason);
/// The words of a VELMJSON record's "outcome" and "reason"; a name this velm
/// does not know (a newer one's) stands as it is, as a failure.
ListWords WordsForRecord(const std::string& outcome, const std::string& reason);

/// The items grouped by their words: damaged ones first, then in the order
/// each reason first came; each group holds the indices of its items in order.
std::vector<std::vector<size_t>> GroupByWords(const std::vector<ListWords>& words);

/// "velm /B 'sub/*.Z!P'": the command that takes up again the archives now
/// standing under the failed names `failedNames` (as the reader names them),
/// with `again`'s switches; /R when they are in more than one directory.
std::string CommandAgain(const std::vector<std::string>& failedNames, const std::string& again);
