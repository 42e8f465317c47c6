/*
 * Builds the report page as one string of HTML from a RunReport and writes it out. HtmlPage
 * appends, in order: the head with the inline style, Headline, an optional list of unreadable
 * records, InWords, then Groups and FailureTable when any failure group exists, the nested
 * archives left as they were, and the inline script last. GroupFailures runs once, and its groups
 * are shared by the summary sentences and the per-reason sections. The table walks report.failures
 * itself and works out each row's words again. Every text taken from the records passes through
 * Escaped; the helpers above turn counts, sizes and stamps into words.
 */
#include "velm/driver/html_page.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "common/text/text.h"
#include "platform/files.h"
#include "platform/whole_file.h"
#include "velm/work/archive_names.h"

namespace {

// Replaces the five characters HTML treats specially, in text and in quoted attribute values, with
// entity references. A path such as "a<b&c" shows as written ("a&lt;b&amp;c") and a quote cannot
// end an attribute early. Every other byte is copied as it is, so UTF-8 text passes through
// unchanged.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// "1.2 MB": decimal units, as disks are sold.
std::string Size(int64_t bytes) {
  // Divides by 1000 until the value is under 1000 or the last unit is reached. So 1234567 becomes
  // 1.234567 after two steps and prints as "1.2 MB", while values past the largest unit stay in TB
  // with a bigger number. Whole bytes print with no decimals ("999 bytes"). The sign is taken off
  // first and put back in front of the text.
  const char* const units[] = {"bytes", "kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes < 0 ? -bytes : bytes);
  size_t unit = 0;
  while (value >= 1000 && unit + 1 < std::size(units)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return (bytes < 0 ? "-" : "") + std::string(text);
}

// "1.2 MB saved (23.4%)", or how much more the new archives take.
std::string SavedText(int64_t oldBytes, int64_t newBytes) {
  // The difference given to Size is never negative, because the branch picks which way to
  // subtract; Percent measures it against the old size. Old 1000 and new 800 give "200 bytes
  // saved" with Percent(200, 1000). Equal sizes fall to the second branch as "0 bytes saved".
  if (newBytes > oldBytes) {
    return Size(newBytes - oldBytes) + " more (" + Percent(newBytes - oldBytes, oldBytes) + ")";
  }
  return Size(oldBytes - newBytes) + " saved (" + Percent(oldBytes - newBytes, oldBytes) + ")";
}

// "2026-12-14T22:01:05" as "2026-12-14 22:01".
std::string Minute(const std::string& stamp) {
  // Keeps the first 16 characters (date and minute) and swaps the 'T' at index 10 for a space. A
  // shorter stamp is returned as it is, and an empty one stays empty, so a run with no start shows
  // an empty cell.
  std::string text = stamp.substr(0, 16);
  if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
  return text;
}

std::string Plural(uint64_t count, const std::string& one, const std::string& many) {
  // Only a count of exactly 1 takes the singular; zero reads as "0 archives".
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The four names match the .damaged, .failed, .rule and .passed rules in kStyle, which set the
// --sev colour used by group borders, counts, pills and the table's severity cell. A value outside
// the four cases falls back to "failed".
std::string SeverityClass(Severity severity) {
  switch (severity) {
    case Severity::damaged:
      return "damaged";
    case Severity::failed:
      return "failed";
    case Severity::byRule:
      return "rule";
    case Severity::passedOver:
      return "passed";
  }
  return "failed";
}

// The reader's words for a severity, with the same fallback to "failed" as SeverityClass.
std::string SeverityWords(Severity severity) {
  switch (severity) {
    case Severity::damaged:
      return "damaged";
    case Severity::failed:
      return "failed";
    case Severity::byRule:
      return "set aside by a rule";
    case Severity::passedOver:
      return "passed over";
  }
  return "failed";
}

// A count the report does not hold reads as 0, so records without sizes give "0 bytes".
int64_t Counter(const RunReport& report, const char* key) {
  const auto found = report.counts.find(key);
  return found == report.counts.end() ? 0 : found->second;
}

uint64_t Outcomes(const RunReport& report, const char* outcome) {
  const auto found = report.outcomes.find(outcome);
  return found == report.outcomes.end() ? 0 : found->second;
}

// Where a failure is now, for a reader: "in place" when it stayed.
std::string NowText(const ReportFailure& failure) {
  // An empty where, or one equal to the original path, means the archive was neither moved nor
  // renamed.
  return failure.where.empty() || failure.where == failure.path ? "in place" : failure.where;
}

// What would convert this one archive: the group's hint, and the command
// that names it under its failed name.
std::string WhatConverts(const ReportFailure& failure, const ListWords& words) {
  // With no group hint there is nothing to suggest, and the cell stays empty. The hint alone is
  // given when the archive does not now stand under the name FailedName gives for its path.
  // Otherwise the text reads "hint: velm switches name", the same ": velm " shape that Groups
  // splits to set the command in code.
  if (words.hint.empty()) return {};
  if (failure.where.empty() || failure.where != FailedName(failure.path)) return words.hint;
  return words.hint + ": velm " + (words.again.empty() ? "" : words.again + " ") +
         ShellWord(failure.where);
}

// The page's only style sheet, embedded so that no other file is needed. Each severity class sets
// --sev, and the group, count, pill and table severity rules read it. In print, rows hidden by the
// filter are shown again and the sort arrows and filter box are dropped, so a filtered table still
// prints every row.
const char kStyle[] = R"(:root{--damaged:#b3261e;--failed:#c25e00;--rule:#8a6d00;--passed:#5f6368}
body{font-family:system-ui,sans-serif;margin:0 auto;max-width:1200px;padding:1.2em 2em;color:#1f1f1f;line-height:1.4}
h1{font-size:1.6em;margin:.2em 0}h2{font-size:1.15em;margin:1.6em 0 .5em;border-bottom:1px solid #ddd}
h3{font-size:1em;margin:0 0 .3em}.facts{color:#444;margin:.2em 0 .6em}.facts span+span:before{content:" \00b7  "}
.verdict{font-weight:600}.ok{color:#1e7d32}
code,pre{font-family:ui-monospace,monospace;font-size:.92em}
#runs td,#runs th{padding:2px 8px;border-bottom:1px solid #eee;text-align:left;vertical-align:top}
ul.words li{margin:.15em 0}
.sizes{display:grid;grid-template-columns:8em 1fr 20em;gap:2px 10px;align-items:center;max-width:760px}
.track{background:#eee;height:12px;border-radius:3px}.fill{background:#3a6ea5;height:12px;border-radius:3px}
.group{border-left:6px solid var(--sev);background:#fafafa;margin:.7em 0;padding:.5em .9em}
.group .count{display:inline-block;min-width:2.2em;font-weight:700;color:var(--sev)}
.pill{display:inline-block;font-size:.78em;padding:0 .5em;border-radius:.8em;color:#fff;background:var(--sev);margin-left:.5em;vertical-align:1px}
.damaged{--sev:var(--damaged)}.failed{--sev:var(--failed)}.rule{--sev:var(--rule)}.passed{--sev:var(--passed)}
.hint{margin:.2em 0 .4em;font-weight:600}.hint code{font-weight:400;background:#eef;padding:0 .3em}
.items{margin:.2em 0;padding-left:1.2em}.items li{margin:.1em 0}.now{color:#555}
pre.errors{margin:.1em 0 .3em;padding:.2em .5em;background:#fff;border:1px solid #e3e3e3;white-space:pre-wrap;color:#7a1c16}
#filter{font:inherit;padding:.3em .5em;width:24em}#shown{color:#555;margin-left:1em}
#failures{border-collapse:collapse;width:100%;margin-top:.5em;font-size:.93em}
#failures th,#failures td{border-bottom:1px solid #e3e3e3;padding:3px 8px;text-align:left;vertical-align:top}
#failures td{overflow-wrap:anywhere}
#failures th{background:#f1f1f1;cursor:pointer;user-select:none;white-space:nowrap}
#failures th[aria-sort=ascending]:after{content:" \25b2"}#failures th[aria-sort=descending]:after{content:" \25bc"}
#failures td.sev{color:var(--sev);font-weight:600;white-space:nowrap}
.problems li{font-family:ui-monospace,monospace}
@media print{body{max-width:none;padding:0;font-size:10pt}.no-print,#filter,#shown{display:none}
.group,tr{break-inside:avoid}#failures tr[hidden]{display:table-row}#failures th:after{content:""}
.group{background:none}a{color:inherit;text-decoration:none}})";

// Sorts the table by the column clicked (a second click reverses) and shows
// only the rows holding the filter's words.
const char kScript[] = R"(var table = document.getElementById('failures');
function sortBy(column, descending) {
  var body = table.tBodies[0];
  var rows = Array.prototype.slice.call(body.rows);
  var key = function (row) {
    var cell = row.cells[column];
    return cell.getAttribute('data-sort') || cell.textContent;
  };
  rows.sort(function (a, b) {
    var x = key(a), y = key(b);
    return descending ? y.localeCompare(x) : x.localeCompare(y);
  });
  rows.forEach(function (row) { body.appendChild(row); });
  Array.prototype.forEach.call(table.tHead.rows[0].cells, function (cell, index) {
    if (index === column) {
      cell.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
    } else {
      cell.removeAttribute('aria-sort');
    }
  });
  table.setAttribute('data-sorted', column + (descending ? '-' : '+'));
}
function filterBy(text) {
  var words = text.toLowerCase().split(' ').filter(function (w) { return w; });
  var shown = 0;
  Array.prototype.forEach.call(table.tBodies[0].rows, function (row) {
    var all = row.textContent.toLowerCase();
    var hit = words.every(function (w) { return all.indexOf(w) >= 0; });
    row.hidden = !hit;
    if (hit) shown += 1;
  });
  document.getElementById('shown').textContent =
      shown + ' of ' + table.tBodies[0].rows.length + ' shown';
}
if (table) {
  Array.prototype.forEach.call(table.tHead.rows[0].cells, function (cell, column) {
    cell.addEventListener('click', function () {
      sortBy(column, table.getAttribute('data-sorted') === column + '+');
    });
  });
  var filter = document.getElementById('filter');
  filter.addEventListener('input', function () { filterBy(filter.value); });
  Array.prototype.forEach.call(document.querySelectorAll('[data-filter]'), function (link) {
    link.addEventListener('click', function () {
      filter.value = link.getAttribute('data-filter');
      filterBy(filter.value);
    });
  });
  sortBy(0, false);
  filterBy(filter.value);
})";

// The first lines of the headline: what, how much, when, where.
std::string Headline(const RunReport& report) {
  // Tested-good archives count as converted here and in the title, unlike the summary sentences,
  // which list them apart.
  const uint64_t converted = Outcomes(report, "converted") + Outcomes(report, "passed");
  const uint64_t failed = report.failures.size();
  const int64_t oldBytes = Counter(report, "old_bytes"), newBytes = Counter(report, "new_bytes");
  // The h1 ends ", none left over" when there are no failures, and otherwise ", N not", where N
  // counts every failure record.
  std::string page = "<header><h1 id=\"headline\">" + Plural(converted, "archive", "archives") +
                     " converted" +
                     (failed == 0 ? ", none left over" : ", " + std::to_string(failed) + " not") +
                     "</h1>\n<p class=\"facts\">";
  page += "<span id=\"saved\">" + Escaped(SavedText(oldBytes, newBytes)) + "</span>";
  std::string first, last;
  std::vector<std::string> hosts;
  // The time span runs from the earliest start to the latest end across all runs; a run with no
  // start uses its end instead. Stamps are compared as strings, which orders them by time while
  // they share one fixed-width form. An empty end never becomes the latest.
  for (const ReportRun& run : report.runList) {
    const std::string& began = run.started.empty() ? run.ended : run.started;
    if (!began.empty() && (first.empty() || began < first)) first = began;
    if (run.ended > last) last = run.ended;
    if (!run.host.empty() && std::find(hosts.begin(), hosts.end(), run.host) == hosts.end()) {
      hosts.push_back(run.host);
    }
  }
  if (!first.empty()) {
    // Runs from 22:01:05 to 22:01:50 fall in one minute and show "22:01" once, with no "to" part.
    page += "<span id=\"when\">" + Escaped(Minute(first)) +
            (Minute(last) == Minute(first) ? "" : " to " + Escaped(Minute(last))) + "</span>";
  }
  if (!hosts.empty()) {
    std::string names;
    for (const std::string& host : hosts) names += (names.empty() ? "" : ", ") + host;
    page += "<span id=\"hosts\">on " + Escaped(names) + "</span>";
  }
  // The verdict is green only for exit code 0; any other worst code gets the failed colour.
  const int code = static_cast<int>(report.worst);
  page += std::string("<span class=\"verdict ") + (code == 0 ? "ok" : "failed") + "\">" +
          Plural(report.runs, "run", "runs") + ", exit code " + std::to_string(code) +
          "</span></p>\n";
  // One table row per run, in report order; a missing start or end shows as a blank cell.
  if (!report.runList.empty()) {
    page +=
        "<details class=\"no-print-open\" open><summary>How velm was run</summary>"
        "<table id=\"runs\"><thead><tr><th>host</th><th>from</th><th>to</th>"
        "<th>exit code</th><th>command line</th></tr></thead><tbody>";
    for (const ReportRun& run : report.runList) {
      page += "<tr><td>" + Escaped(run.host) + "</td><td>" + Escaped(Minute(run.started)) +
              "</td><td>" + Escaped(Minute(run.ended)) + "</td><td>" +
              std::to_string(run.exitCode) + "</td><td><code>" + Escaped(run.command) +
              "</code></td></tr>";
    }
    page += "</tbody></table></details>\n";
  }
  return page + "</header>\n";
}

// The summary in sentences, and the space each source type saved.
std::string InWords(const RunReport& report, const std::vector<FailureGroup>& groups) {
  // Only the "converted" outcome counts here; tested-good archives get their own sentence below.
  const uint64_t converted = Outcomes(report, "converted");
  std::string page = "<section id=\"in-words\"><h2>In short</h2><ul class=\"words\">";
  if (converted > 0) {
    std::string line = Plural(converted, "archive was", "archives were") + " converted";
    // The self-extracting and nested tallies appear only when non-zero, and only inside the
    // converted sentence.
    if (Counter(report, "sfx") > 0) {
      line += ", " + std::to_string(Counter(report, "sfx")) + " of them self-extracting";
    }
    if (Counter(report, "nested") > 0) {
      line += "; " +
              Plural(static_cast<uint64_t>(Counter(report, "nested")), "archive", "archives") +
              " inside them were converted too";
    }
    page += "<li>" + line + ".</li>";
  }
  if (Outcomes(report, "passed") > 0) {
    page +=
        "<li>" + Plural(Outcomes(report, "passed"), "archive", "archives") + " tested good.</li>";
  }
  // One sentence per failure group, in the order GroupFailures gave, coloured by the group's
  // severity class.
  for (const FailureGroup& group : groups) {
    page += "<li class=\"" + SeverityClass(group.words.severity) + "\">" +
            std::to_string(group.failures.size()) + " not converted: " +
            Escaped(group.words.list) + " (" + SeverityWords(group.words.severity) + ").</li>";
  }
  if (Outcomes(report, "ageSkipped") > 0) {
    page += "<li>" + Plural(Outcomes(report, "ageSkipped"), "archive was", "archives were") +
            " older than AGE= allows and left alone.</li>";
  }
  // This sentence is always written; with nothing converted it reads 0 bytes both ways.
  const int64_t oldBytes = Counter(report, "old_bytes"), newBytes = Counter(report, "new_bytes");
  page += "<li>The converted archives took " + Escaped(Size(oldBytes)) + " and now take " +
          Escaped(Size(newBytes)) + ": " + Escaped(SavedText(oldBytes, newBytes)) + ".</li>";
  if (!report.leftInside.empty()) {
    page += "<li>" +
            Plural(report.leftInside.size(), "nested archive stays", "nested archives stay") +
            " inside its new archive as it was: velm has no packer for its type (see below).</li>";
  }
  if (report.skippedRecords > 0) {
    page += "<li class=\"damaged\">" +
            Plural(report.skippedRecords, "line of the records was", "lines of the records were") +
            " not velm's and passed over (see below).</li>";
  }
  page += "</ul>\n";
  if (!report.types.empty()) {
    page += "<div class=\"sizes\" id=\"by-type\">";
    // One bar per source type. Its width is the percentage saved, clamped to 0..100, so a type
    // that grew gets an empty bar and the CSS width stays valid; a type with no old bytes also
    // gets 0. Old 200 and new 150 give 25.0, so the fill spans a quarter of the track. The text
    // beside the bar picks "larger" or "smaller" by which size is bigger, so its figures are never
    // negative.
    for (const auto& [type, s] : report.types) {
      const double saved =
          s.oldBytes > 0 ? 100.0 * static_cast<double>(s.oldBytes - s.newBytes) / s.oldBytes : 0;
      char width[16];
      std::snprintf(width, sizeof width, "%.1f", std::clamp(saved, 0.0, 100.0));
      page += "<span>" + Escaped(type) + " (" + std::to_string(s.archives) +
              ")</span><div class=\"track\"><div class=\"fill\" style=\"width:" + width +
              "%\"></div></div><span>" +
              (s.newBytes > s.oldBytes
                   ? Percent(s.newBytes - s.oldBytes, s.oldBytes) + " larger, " +
                         Escaped(Size(s.newBytes - s.oldBytes)) + " more"
                   : Percent(s.oldBytes - s.newBytes, s.oldBytes) + " smaller, " +
                         Escaped(Size(s.oldBytes - s.newBytes)) + " saved") +
              "</span>";
    }
    page += "</div>";
  }
  return page + "</section>\n";
}

// Each reason once, worst first: its count, what would convert them, and
// the first archives with what their programs said.
std::string Groups(const std::vector<FailureGroup>& groups) {
  // Only the first eight archives of each group are listed here; the rest are reached in the table
  // through a filter link.
  constexpr size_t kShownPerGroup = 8;
  std::string page = "<section id=\"groups\"><h2>Not converted, by reason</h2>";
  for (const FailureGroup& group : groups) {
    const std::string sev = SeverityClass(group.words.severity);
    page += "<article class=\"group " + sev + "\" data-severity=\"" + sev + "\" data-count=\"" +
            std::to_string(group.failures.size()) + "\"><h3><span class=\"count\">" +
            std::to_string(group.failures.size()) + "</span> " + Escaped(group.words.list) +
            "<span class=\"pill\">" + SeverityWords(group.words.severity) + "</span></h3>";
    if (!group.hint.empty()) {
      // A hint holding ": velm " is split there: the words before it stay plain, and the command
      // from "velm" on goes in code. "Use /X: velm /B a" shows "Use /X: " and then "velm /B a" as
      // code; colon + 2 skips the colon and the space.
      const size_t colon = group.hint.find(": velm ");
      page += "<p class=\"hint\">" +
              (colon == std::string::npos ? Escaped(group.hint)
                                          : Escaped(group.hint.substr(0, colon)) + ": <code>" +
                                                Escaped(group.hint.substr(colon + 2)) + "</code>") +
              "</p>";
    }
    page += "<ul class=\"items\">";
    for (size_t i = 0; i < group.failures.size() && i < kShownPerGroup; ++i) {
      const ReportFailure& f = *group.failures[i];
      page += "<li><code>" + Escaped(f.path) + "</code>";
      // The "now" note appears only for archives that were moved or renamed, and it shows where as
      // recorded.
      if (NowText(f) != "in place")
        page += " <span class=\"now\">now " + Escaped(f.where) + "</span>";
      if (!f.errors.empty()) {
        std::string lines;
        // The program's error lines are joined with newlines into one pre block, so their line
        // breaks survive.
        for (const std::string& line : f.errors) lines += (lines.empty() ? "" : "\n") + line;
        page += "<pre class=\"errors\">" + Escaped(lines) + "</pre>";
      }
      page += "</li>";
    }
    // The link's data-filter holds the group's words. The script copies them into the filter box,
    // which then shows only the rows whose text contains each of those words.
    if (group.failures.size() > kShownPerGroup) {
      page += "<li class=\"more\"><a href=\"#all\" data-filter=\"" + Escaped(group.words.list) +
              "\">and " + std::to_string(group.failures.size() - kShownPerGroup) +
              " more in the table</a></li>";
    }
    page += "</ul></article>";
  }
  return page + "</section>\n";
}

std::string FailureTable(const RunReport& report) {
  std::string page =
      "<section id=\"all\"><h2>Every archive not converted</h2>"
      "<input id=\"filter\" type=\"search\" placeholder=\"Filter: a name, a folder, a reason\" "
      "aria-label=\"Filter the table\"><span id=\"shown\"></span>"
      "<table id=\"failures\"><thead><tr><th>Archive</th><th>Type</th><th>Why</th>"
      "<th>Severity</th><th>Now</th><th>What would convert it</th><th>Record file</th>"
      "</tr></thead><tbody>";
  // Every failure gets a row, in report order; the script sorts the rows by the first column once
  // the page loads.
  for (const ReportFailure& f : report.failures) {
    // The words are worked out again from the record's own outcome and reason text. An outcome
    // this program does not know still shows, under its own name, as a failure.
    const ListWords words = WordsForRecord(f.outcome, f.reason);
    const std::string sev = SeverityClass(words.severity);
    page += "<tr class=\"" + sev + "\" data-severity=\"" + sev + "\"><td>" + Escaped(f.path) +
            "</td><td>" + Escaped(f.type) + "</td><td>" + Escaped(words.list) +
            "</td><td class=\"sev\" data-sort=\"" +
            std::to_string(static_cast<int>(words.severity)) + "\">" +
            SeverityWords(words.severity) + "</td><td>" + Escaped(NowText(f)) + "</td><td>" +
            Escaped(WhatConverts(f, words)) + "</td><td>" + Escaped(f.file) + "</td></tr>";
  }
  return page + "</tbody></table></section>\n";
}

}  // namespace

std::string HtmlPage(const RunReport& report) {
  // Grouped once here and handed to both InWords and Groups, so the two show the same groups in
  // the same order.
  const std::vector<FailureGroup> groups = GroupFailures(report.failures);
  const uint64_t converted = Outcomes(report, "converted") + Outcomes(report, "passed");
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\"><title>velm: " +
      Plural(converted, "archive", "archives") + " converted, " +
      std::to_string(report.failures.size()) + " not</title><style>" + std::string(kStyle) +
      "</style></head><body>\n";
  page += Headline(report);
  // Records the reader could not take in whole are listed before the summary, in the damaged
  // colour.
  if (!report.problems.empty()) {
    page +=
        "<section id=\"input\" class=\"damaged\"><h2>Records that were not read whole</h2>"
        "<ul class=\"problems\">";
    for (const std::string& problem : report.problems) page += "<li>" + Escaped(problem) + "</li>";
    page += "</ul></section>\n";
  }
  page += InWords(report, groups);
  // The reason sections and the table appear only when there is at least one group; the script
  // checks that the table exists before wiring anything up.
  if (!groups.empty()) page += Groups(groups) + FailureTable(report);
  if (!report.leftInside.empty()) {
    page +=
        "<section id=\"left-inside\"><h2>Nested archives kept as they were</h2>"
        "<p>velm unpacks their type but has no ARC= packer for it; each stays inside its "
        "new archive byte for byte.</p><ul class=\"items\">";
    for (const std::string& path : report.leftInside) {
      page += "<li><code>" + Escaped(path) + "</code></li>";
    }
    page += "</ul></section>\n";
  }
  // The script comes last in the body, so the table, filter box and filter links already exist
  // when it runs; it sorts the table and fills in the shown count straight away.
  page += "<script>" + std::string(kScript) + "</script>\n</body></html>\n";
  return page;
}

bool WriteHtmlPage(const std::string& name, const RunReport& report, std::string* error) {
  // The whole page is built in memory first; success and the error text come from WriteWholeFile.
  return WriteWholeFile(name, HtmlPage(report), error);
}
