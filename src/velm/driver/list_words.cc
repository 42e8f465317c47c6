/*
 * Turns outcomes and skip reasons, or their names in records, into the list words and severity
 * that all three reports share. It also groups items by those words and builds a command that
 * takes failed archives up again. WordsForRecord maps record text back to the enums and hands them
 * to WordsFor.
 */
#include "velm/driver/list_words.h"

#include <algorithm>

#include "common/text/escaped_line.h"
#include "common/text/text.h"

namespace {

// The directory that holds all of `dirs`, "" for the start directory.
std::string CommonDirectory(const std::vector<std::string>& dirs) {
  // Needs at least one directory. The first is cut back with DirectoryPart until every other
  // directory equals it or starts with it plus a separator. When DirectoryPart gives back the same
  // string, the result becomes "".
  std::string common = dirs.front();
  for (const std::string& dir : dirs) {
    while (!common.empty() && dir != common && dir.rfind(AddSeparator(common), 0) != 0) {
      const std::string up = DirectoryPart(common);
      common = up == common ? std::string() : up;
    }
  }
  return common;
}

}  // namespace

ListWords WordsFor(Outcome outcome, SkipReason reason) {
  const OutcomeWords words = WordsOf(outcome);
  if (outcome != Outcome::skipped) {
    return {std::string(words.list), words.severity, std::string(words.hint),
            std::string(words.again)};
  }
  const ReasonWords why = WordsOf(reason);
  // A skipped archive takes its reason's words and hint but the outcome's severity, and no
  // switches to take it up again.
  return {std::string(why.list), words.severity, std::string(why.hint), {}};
}

ListWords WordsForRecord(const std::string& outcome, const std::string& reason) {
  for (int o = 0; o < kOutcomeCount; ++o) {
    const auto known = static_cast<Outcome>(o);
    if (WordsOf(known).json != outcome) continue;
    if (known != Outcome::skipped) return WordsFor(known, SkipReason::none);
    for (int r = 0; r < kSkipReasonCount; ++r) {
      const auto why = static_cast<SkipReason>(r);
      if (WordsOf(why).json == reason) return WordsFor(known, why);
    }
    // A skipped record with an unknown reason is passed over and keeps that reason in its words;
    // an unknown outcome stands as a failure.
    return {reason.empty() ? "skipped" : "skipped: " + reason, Severity::passedOver, {}, {}};
  }
  return {outcome, Severity::failed, {}, {}};
}

std::vector<std::vector<size_t>> GroupByWords(const std::vector<ListWords>& words) {
  std::vector<std::vector<size_t>> groups;
  for (size_t i = 0; i < words.size(); ++i) {
    // Items group by their list words alone; each new group is added in the order its words first
    // came.
    auto same = std::find_if(groups.begin(), groups.end(), [&](const std::vector<size_t>& g) {
      return words[g.front()].list == words[i].list;
    });
    if (same == groups.end()) {
      groups.push_back({i});
    } else {
      same->push_back(i);
    }
  }
  // A stable sort, so groups of equal severity keep their first-seen order while lower severity
  // values come first.
  std::stable_sort(groups.begin(), groups.end(),
                   [&](const std::vector<size_t>& a, const std::vector<size_t>& b) {
                     return words[a.front()].severity < words[b.front()].severity;
                   });
  return groups;
}

std::string CommandAgain(const std::vector<std::string>& failedNames, const std::string& again) {
  if (failedNames.empty()) return {};
  std::vector<std::string> dirs, marks;
  for (const std::string& name : failedNames) {
    const std::string dir = DirectoryPart(name);
    const std::string mark = UpperCase(ExtensionOf(name));
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    if (std::find(marks.begin(), marks.end(), mark) == marks.end()) marks.push_back(mark);
  }
  std::string command = "velm";
  // /R is added when the names lie in more than one directory, because every pattern below starts
  // from their common directory.
  if (dirs.size() > 1) command += " /R";
  if (!again.empty()) command += " " + again;
  const std::string dir = CommonDirectory(dirs);
  for (const std::string& mark : marks) {
    // One pattern per distinct upper-cased extension, so any number of names sharing one directory
    // and one extension give a single "*.EXT" pattern there.
    command += " " + ShellWord(EscapedLine(JoinPath(dir, "*." + mark)));
  }
  return command;
}
