#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/text.h"
#include "platform/fake_volume_labels.h"
#include "test_util.h"
#include "ui/run_view.h"
#include "ui/screen.h"
#include "velm/driver/archive_context.h"
#include "velm/run.h"

/// How often `part` occurs in `text`.
inline size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

/// A memory screen that keeps the message-line texts and all console text.
class RecordingScreen : public MemoryScreen {
 public:
  void Transcript(std::string_view line) override { shown.emplace_back(line); }
  std::vector<std::string> shown;  ///< message-line texts
  std::string console;             ///< everything written at the cursor

 protected:
  void ConsoleText(std::string_view text) override { console += text; }
};

/// A run in a fresh scratch folder on a recording screen, fake volume labels,
/// a long-form log in a temporary file, and /Y off. The archive types are
/// filled in code with Debian's real archivers.
class DriverTest : public ::testing::Test {
 protected:
  DriverTest() {
    run.screen = &screen;
    run.view = view.get();
    run.report.console = &screen;
    run.labels = &labels;
    run.report.stream = log_.get();
    run.report.open = run.report.stream != nullptr;
    run.report.logLevel = 2;
    run.configured.verifyCrc = false;
    run.state.clusterBytes = 4096;
    run.state.startDirectory = temp.path();
  }

  /// The log written so far.
  std::string Log() {
    std::fflush(run.report.stream);
    std::rewind(run.report.stream);
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, run.report.stream)) > 0) {
      text.append(buffer, got);
    }
    std::fseek(run.report.stream, 0, SEEK_END);
    return text;
  }

  /// Everything shown on the message line, one text per line.
  std::string Shown() const {
    std::string all;
    for (const std::string& line : screen.shown) all += line + "\n";
    return all;
  }

  /// ZIP (zip/unzip) and ARJ (arj) as found programs, with the given target.
  void UseRealArchivers(const std::string& target) {
    run.configured.packers = {
        {"ARC=ZIP", "ZIP", "/usr/bin/zip", "-q -X -D -r %1 . -x */*"},
        {"ARC=ARJ", "ARJ", "/usr/bin/arj", "a -y -i -x.* %1 * >NUL"},
    };
    run.configured.unpackers = {
        {"UNARC=ZIP", "ZIP", "/usr/bin/unzip", "-o -qq %1"},
        {"UNARC=ARJ", "ARJ", "/usr/bin/arj", "x -y -i %1 >NUL"},
    };
    run.configured.targetExtension = target;
    run.state.target.extension = target;
    run.state.target.program = target == "ZIP" ? "/usr/bin/zip" : "/usr/bin/arj";
    run.state.target.commandTemplate = target == "ZIP" ? run.configured.packers[0].commandTemplate
                                                       : run.configured.packers[1].commandTemplate;
  }

  /// `archive` made the one at the absolute `path`, at the top level of a
  /// walk of "*.zip" with the run's target.
  ArchiveContext& ArchiveAt(const std::string& path) {
    DirEntry entry;
    entry.name = FileNamePart(path);
    archive = MakeArchiveContext(run, TopLevel(run, "*.zip"), {entry, DirectoryPart(path), ""});
    return archive;
  }

  /// A zip archive `name` holding `files` (name, content); a name ending in
  /// "/" makes a directory entry.
  static void MakeZip(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string stage = "stage.tmp";
    RunShell("rm -rf " + stage + " && mkdir " + stage);
    std::string members;
    for (const auto& [file, content] : files) {
      if (!file.empty() && file.back() == '/') {
        RunShell("mkdir -p '" + stage + "/" + file + "'");
      } else {
        WriteFile(stage + "/" + file, content);
      }
      members += " '" + file + "'";
    }
    std::string output;
    ASSERT_EQ(RunShell("cd " + stage + " && zip -q -y '../" + name + "'" + members, &output), 0)
        << output;
    RunShell("rm -rf " + stage);
  }

  /// The member names of an archive, sorted, as listed by 7z's technical
  /// listing (works for zip and arj alike).
  static std::vector<std::string> Members(const std::string& archive) {
    std::string output;
    RunShell("7z l -slt -ba '" + archive + "' | sed -n 's/^Path = //p' | sort", &output);
    std::vector<std::string> names;
    size_t start = 0;
    while (start < output.size()) {
      size_t end = output.find('\n', start);
      if (end == std::string::npos) end = output.size();
      if (end > start) names.push_back(output.substr(start, end - start));
      start = end + 1;
    }
    return names;
  }

  ScopedTempDir temp;
  RecordingScreen screen;
  const std::unique_ptr<RunView> view = MakeScreenView(screen);
  FakeVolumeLabels labels;
  StdioFile log_{std::tmpfile()};  ///< the log stream, kept open for the run
  ::Run run;
  ArchiveContext archive;  ///< for the steps of a conversion that take one
};
