#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ui/screen.h"
#include "velm/run.h"

/// A memory screen that keeps the plain transcript (the message line texts
/// and the switch line), so tests can read what the user was shown.
class RecordingScreen : public MemoryScreen {
 public:
  void Transcript(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

/// A Run wired to a recording screen and a scratch log stream, with /Y off so
/// that no test reaches for VELM.CRC unless it asks to.
struct TestRun {
  TestRun() {
    run.screen = &screen;
    run.report.console = &screen;
    run.report.stream = log.get();
    run.report.open = run.report.stream != nullptr;
    run.report.logLevel = 1;
    run.configured.verifyCrc = false;
  }
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  /// Everything shown on the message line, one text per line.
  std::string Shown() const {
    std::string all;
    for (const std::string& line : screen.lines) all += line + "\n";
    return all;
  }

  RecordingScreen screen;
  StdioFile log{std::tmpfile()};  ///< the log stream, kept open for the run
  Run run;
};
