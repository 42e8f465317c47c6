/*
 * Handles the report request: it reads every outcome file into one report, settles it, prints the
 * problems found to stderr and the summary to stdout, and can also write an HTML page.
 */
#include "velm/driver/report_command.h"

#include <cstdio>

#include "velm/driver/html_page.h"
#include "velm/driver/run_report.h"

ExitCode RunReportRequest(const std::vector<std::string>& files, const std::string& html) {
  if (files.empty()) {
    std::fputs("velm: --report needs one or more VELMJSON files\n", stderr);
    return ExitCode::usage;
  }
  RunReport report;
  // Each file adds to the same report; SettleReport must come after all of them, because it turns
  // the merged records into counts.
  for (const std::string& file : files) ReadOutcomeFile(file, &report);
  SettleReport(&report);
  // What could not be read cannot be vouched for.
  if (report.skippedRecords > 0) report.worst = WorseExit(report.worst, ExitCode::archiveFailed);
  for (const std::string& problem : report.problems) {
    std::fprintf(stderr, "velm: %s\n", problem.c_str());
  }
  std::fputs(ReportText(report).c_str(), stdout);
  if (!html.empty()) {
    std::string error;
    if (!WriteHtmlPage(html, report, &error)) {
      std::fprintf(stderr, "velm: %s\n", error.c_str());
      // A page that can't be written raises the exit code to at least a run error, after the text
      // has already been printed.
      return WorseExit(report.worst, ExitCode::runError);
    }
  }
  return report.worst;
}
