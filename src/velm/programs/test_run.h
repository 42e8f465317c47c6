#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "ui/run_view.h"
#include "ui/screen.h"
#include "velm/run.h"

/// A run on a memory screen and its view, with a short-form log in a temporary file.
struct TestRun {
  MemoryScreen screen;
  std::unique_ptr<RunView> view = MakeScreenView(screen);
  Run run;
  StdioFile logFile{std::tmpfile()};
  FILE* log = logFile.get();

  TestRun() {
    run.screen = &screen;
    run.view = view.get();
    run.report.console = &screen;
    run.report.stream = log;
    run.report.open = true;
    run.report.logLevel = 1;
    run.child.availableMemory = [] { return uint64_t{600000}; };
  }
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  /// Everything logged so far.
  std::string Log() {
    std::fflush(log);
    std::rewind(log);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, log)) > 0) text.append(buffer, n);
    std::fseek(log, 0, SEEK_END);
    return text;
  }
};
