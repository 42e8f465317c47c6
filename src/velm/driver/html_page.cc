#include "velm/driver/html_page.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/files.h"

namespace {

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

std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Horizontal bars, one per label, scaled to the largest value.
std::string BarChart(const std::string& id, const std::vector<std::pair<std::string, double>>& bars,
                     const std::string& unit) {
  const int rowHeight = 24, labelWidth = 150, barWidth = 360;
  double largest = 0;
  for (const auto& bar : bars) largest = std::max(largest, bar.second);
  std::string svg = "<svg id=\"" + id + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(labelWidth + barWidth + 90) + "\" height=\"" +
                    std::to_string(rowHeight * std::max<size_t>(bars.size(), 1) + 8) +
                    "\" role=\"img\">";
  int y = 4;
  for (const auto& [label, value] : bars) {
    const double width = largest > 0 ? barWidth * std::max(value, 0.0) / largest : 0;
    svg += "<text x=\"0\" y=\"" + std::to_string(y + 16) + "\">" + Escaped(label) + "</text>";
    svg += "<rect class=\"bar\" x=\"" + std::to_string(labelWidth) + "\" y=\"" +
           std::to_string(y + 2) + "\" width=\"" + Fixed(width) + "\" height=\"" +
           std::to_string(rowHeight - 6) + "\"/>";
    svg += "<text x=\"" + Fixed(labelWidth + width + 6) + "\" y=\"" + std::to_string(y + 16) +
           "\">" + (unit == "%" ? Fixed(value) : std::to_string(static_cast<int64_t>(value))) +
           Escaped(unit) + "</text>";
    y += rowHeight;
  }
  return svg + "</svg>";
}

const char kStyle[] = R"(body{font-family:sans-serif;margin:1.5em;color:#222}
h1{font-size:1.4em}h2{font-size:1.1em;margin-top:1.5em}
table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:3px 8px;text-align:left}
th{background:#eee;cursor:pointer}td.n{text-align:right}
.bar{fill:#3a6ea5}svg text{font-size:13px}.bad{color:#a00}
.problems li{font-family:monospace})";

// Sorts the failure table by the column clicked, a second click reverses.
const char kScript[] = R"(function sortBy(table, column, descending) {
  var body = table.tBodies[0];
  var rows = Array.prototype.slice.call(body.rows);
  rows.sort(function (a, b) {
    var x = a.cells[column].textContent, y = b.cells[column].textContent;
    return descending ? y.localeCompare(x) : x.localeCompare(y);
  });
  rows.forEach(function (row) { body.appendChild(row); });
  table.setAttribute('data-sorted', column + (descending ? '-' : '+'));
}
var failures = document.getElementById('failures');
if (failures) {
  Array.prototype.forEach.call(failures.tHead.rows[0].cells, function (cell, column) {
    cell.addEventListener('click', function () {
      sortBy(failures, column, failures.getAttribute('data-sorted') === column + '+');
    });
  });
  sortBy(failures, 0, false);
})";

}  // namespace

std::string HtmlPage(const RunReport& report) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>velm report</title><style>" +
      std::string(kStyle) + "</style></head><body>\n<h1>velm: " + std::to_string(report.runs) +
      " run(s), " + std::to_string(report.records) + " archives</h1>\n";
  page += "<table id=\"summary\"><tbody>";
  for (const auto& [key, value] : OrderedCounts(report)) {
    page +=
        "<tr><th>" + Escaped(key) + "</th><td class=\"n\">" + std::to_string(value) + "</td></tr>";
  }
  const auto counter = [&](const char* key) {
    return report.counts.contains(key) ? report.counts.at(key) : 0;
  };
  page += "<tr><th>saved</th><td class=\"n\">" +
          Percent(counter("old_bytes") - counter("new_bytes"), counter("old_bytes")) + "</td></tr>";
  page += "<tr><th>exit code</th><td class=\"n\" id=\"exit-code\">" +
          std::to_string(static_cast<int>(report.worst)) + "</td></tr>";
  page += "<tr><th>records passed over</th><td class=\"n\" id=\"passed-over\">" +
          std::to_string(report.skippedRecords) + "</td></tr></tbody></table>\n";
  if (!report.problems.empty()) {
    page += "<h2 class=\"bad\">Input that was not read whole</h2><ul class=\"problems\">";
    for (const std::string& problem : report.problems) page += "<li>" + Escaped(problem) + "</li>";
    page += "</ul>\n";
  }

  std::vector<std::pair<std::string, double>> outcomes;
  for (const auto& [outcome, count] : report.outcomes) {
    outcomes.emplace_back(outcome, static_cast<double>(count));
  }
  page += "<h2>Outcomes</h2>" + BarChart("outcomes-chart", outcomes, "") + "\n";
  std::vector<std::pair<std::string, double>> savings;
  for (const auto& [type, s] : report.types) {
    const double saved =
        s.oldBytes > 0 ? 100.0 * static_cast<double>(s.oldBytes - s.newBytes) / s.oldBytes : 0;
    savings.emplace_back(type + " (" + std::to_string(s.archives) + ")", saved);
  }
  page += "<h2>Space saved per source type</h2>" + BarChart("savings-chart", savings, "%") + "\n";

  page += "<h2>Not converted: " + std::to_string(report.failures.size()) +
          "</h2>\n<table id=\"failures\"><thead><tr><th>archive</th><th>type</th>"
          "<th>outcome</th><th>reason</th><th>now</th><th>file</th></tr></thead><tbody>";
  for (const ReportFailure& f : report.failures) {
    page += "<tr><td>" + Escaped(f.path) + "</td><td>" + Escaped(f.type) + "</td><td>" +
            Escaped(f.outcome) + "</td><td>" + Escaped(f.reason) + "</td><td>" + Escaped(f.where) +
            "</td><td>" + Escaped(f.file) + "</td></tr>";
  }
  page += "</tbody></table>\n<script>" + std::string(kScript) + "</script>\n</body></html>\n";
  return page;
}

bool WriteHtmlPage(const std::string& name, const RunReport& report, std::string* error) {
  const std::string fresh = name + ".new";
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out << HtmlPage(report);
    out.close();
    if (!out) {
      *error = "unable to write the page " + fresh;
      (void)DeletePath(fresh);  // the error above is the one to report
      return false;
    }
  }
  if (ReplacePath(fresh, name) != 0) {
    *error = "unable to rename " + fresh + " to " + name;
    (void)DeletePath(fresh);  // the error above is the one to report
    return false;
  }
  return true;
}
