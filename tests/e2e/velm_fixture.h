#pragma once

// Runs the real velm binary on archives made by the real archivers, in a
// scratch folder of its own, and reads back what the archivers find in the
// results.

#include <algorithm>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

namespace e2e {

namespace fs = std::filesystem;

/// File name (relative path) to content.
using Files = std::map<std::string, std::string>;

/// What one run of velm left behind.
struct VelmResult {
  int exitCode = -1;
  std::string screen;  ///< the plain transcript (standard error)
  std::string out;     ///< standard output
  std::string log;     ///< the VELMLOG file
};

/// `text` as one word for /bin/sh.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

inline std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

inline std::string ExtensionOf(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : Upper(name.substr(dot + 1));
}

/// The lines of `text`, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// Every regular file below `dir`, by path relative to it.
inline Files ReadTree(const std::string& dir) {
  Files files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file())
      files[fs::relative(e.path(), dir).string()] = ReadFile(e.path().string());
  }
  return files;
}

/// Every name below `dir` (files and directories), relative to it.
inline std::vector<std::string> NamesBelow(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

/// The unpacking command of the archivers themselves, by archive type.
inline std::string UnpackCommand(const std::string& type) {
  static const std::map<std::string, std::string> commands = {
      {"ZIP", "unzip -qq -o"}, {"ARJ", "arj x -y"},   {"LZH", "lhasa xfq"},
      {"ARC", "nomarch -U"},   {"7Z", "7zz x -y -bso0 -bsp0"},
  };
  auto it = commands.find(type);
  return it == commands.end() ? "false" : it->second;
}

/// The packing command used to make test archives, by archive type; the
/// names to pack follow it.
inline std::string PackCommand(const std::string& type) {
  static const std::map<std::string, std::string> commands = {
      {"ZIP", "zip -q -X -r"},  {"ARJ", "arj a -y -r"},       {"LZH", "jlha aq"},
      {"ARC", "arc an"},        {"7Z", "7zz a -bso0 -bsp0"},
  };
  auto it = commands.find(type);
  return it == commands.end() ? "false" : it->second;
}

/// "/Jn" when the environment asks the tests to run velm with n workers
/// (VELM_TEST_JOBS=n), else empty.
inline std::string WorkersSwitch() {
  const char* jobs = std::getenv("VELM_TEST_JOBS");
  return jobs && *jobs ? std::string("/J") + jobs : std::string();
}

/// The scratch folder of one test: cfg/ holds VELM.CFG, arc/ the archives;
/// velm runs with the scratch folder as its current directory.
class VelmTest : public ::testing::Test {
 protected:
  VelmTest()
      : root_(scratch_.path()),
        cfgDir_(root_ + "/cfg"),
        arcDir_(root_ + "/arc"),
        logPath_(root_ + "/velm.log") {
    fs::create_directories(cfgDir_);
    fs::create_directories(arcDir_);
    env_ = {{"PATH", "/usr/local/bin:/usr/bin:/bin"},
            {"HOME", root_},
            {"VELM", cfgDir_},
            {"VELMLOG", logPath_},
            {"LC_ALL", "C"}};
    // A sanitizer build of velm reports the way the test run asks for.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env_[name] = value;
    }
  }

  /// The bundled configuration, followed by `extra` lines.
  static std::string BundledConfig(const std::string& extra = "") {
    return ReadFile(SourcePath("examples/VELM.CFG")) + "\n" + extra;
  }

  /// A path in the archive folder.
  std::string Arc(const std::string& name) const { return arcDir_ + "/" + name; }

  /// Writes `files` into a fresh folder and packs them into `archive` with
  /// the real archiver of its type.
  void Pack(const std::string& archive, const Files& files, const std::string& options = "") {
    const std::string stage = root_ + "/stage" + std::to_string(stageCount_++);
    std::vector<std::string> top;
    for (const auto& [name, content] : files) {
      WriteFile(stage + "/" + name, content);
      const std::string first = fs::path(name).begin()->string();
      if (std::find(top.begin(), top.end(), first) == top.end()) top.push_back(first);
    }
    fs::create_directories(fs::path(archive).parent_path());
    std::string command = "cd " + ShellQuote(stage) + " && " + PackCommand(ExtensionOf(archive)) +
                          " " + options + " " + ShellQuote(archive);
    for (const std::string& name : top) command += " " + ShellQuote(name);
    std::string output;
    ASSERT_EQ(0, RunShell(command + " </dev/null", &output)) << command << "\n" << output;
    fs::remove_all(stage);
  }

  /// The files the real archiver unpacks from `archive`.
  Files Unpack(const std::string& archive) {
    const std::string into = root_ + "/unpack" + std::to_string(stageCount_++);
    fs::create_directories(into);
    std::string output;
    const std::string command = "cd " + ShellQuote(into) + " && " +
                                UnpackCommand(ExtensionOf(archive)) + " " + ShellQuote(archive) +
                                " </dev/null";
    const int status = RunShell(command, &output);
    EXPECT_EQ(0, status) << command << "\n" << output;
    Files files = ReadTree(into);
    fs::remove_all(into);
    return files;
  }

  /// Writes VELM.CFG and runs velm with `args`, standard input the null
  /// device; stops it after five minutes, so a hang fails instead of stalling.
  VelmResult Velm(const std::vector<std::string>& args, const std::string& config) {
    WriteFile(cfgDir_ + "/VELM.CFG", config);
    return VelmWithoutConfig(args);
  }
  VelmResult Velm(const std::vector<std::string>& args) { return Velm(args, BundledConfig()); }

  /// Runs velm with whatever configuration is in place (or none).
  VelmResult VelmWithoutConfig(const std::vector<std::string>& args) {
    const std::string program = program_[0] == '/' ? program_ : BuiltProgram(program_);
    std::vector<std::string> env;
    for (const auto& [name, value] : env_) env.push_back(name + "=" + value);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // The same tests once more with several workers (see CMakeLists.txt),
    // unless the test chose its own number: velm refuses a switch given twice.
    static const std::string jobs = WorkersSwitch();
    const bool ownJobs = std::any_of(args.begin(), args.end(), [](const std::string& a) {
      return a.size() >= 2 && a[0] == '/' && (a[1] == 'J' || a[1] == 'j');
    });
    if (!jobs.empty() && !ownJobs) argv.push_back(const_cast<char*>(jobs.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const std::string outPath = root_ + "/velm.out", errPath = root_ + "/velm.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    VelmResult result;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << program;
      return result;
    }
    if (whileRunning_) whileRunning_(pid);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "velm did not end within five minutes";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.screen = ReadFile(errPath);
    result.out = ReadFile(outPath);
    result.log = ReadFile(logPath_);
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
  }

  /// velm left no work directory and no temporary archive behind.
  void ExpectNoLeftovers() {
    for (const std::string& name : NamesBelow(root_)) {
      EXPECT_EQ(std::string::npos, name.find(".I_P")) << name;
      EXPECT_EQ(std::string::npos, name.find("$VELMT")) << name;
    }
  }

  ScopedTempDir scratch_;
  std::string root_;
  std::string cfgDir_;
  std::string arcDir_;
  std::string logPath_;
  std::map<std::string, std::string> env_;  ///< velm's whole environment
  std::string program_ = "velm";            ///< the built program to run, or a full path
  std::function<void(pid_t)> whileRunning_;  ///< called once velm has started
  int stageCount_ = 0;
};

/// A summary line: the label, then the number right-aligned in `width`.
inline std::string SummaryLine(const std::string& label, long number, int width = 7) {
  std::string digits = std::to_string(number);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), ' ');
  return label + digits;
}

/// The EICAR anti-virus test file, made from its hex form so that no copy of
/// it is stored in the sources.
inline std::string Eicar() {
  const std::string hex =
      "58354f2150254041505b345c505a58353428505e2937434329377d2445494341522d5354414e444152442d41"
      "4e544956495255532d544553542d46494c452124482b482a";
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

/// The small text files most tests pack.
inline Files SomeFiles() {
  return {{"readme.txt", "Read me first.\n"}, {"data.txt", std::string(3000, 'x') + "\n"}};
}

}  // namespace e2e
