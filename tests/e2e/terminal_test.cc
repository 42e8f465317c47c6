// velm in real terminals of several sizes, run inside tmux as a user would:
// the banner and window where they belong while it runs, the summary left on
// the normal screen and in the scrollback once, no archiver text left behind,
// resizes, pipes, Ctrl-Z, NO_COLOR and the bash completion.

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "velm_fixture.h"

namespace e2e {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// A tmux server of the test's own, with one window whose shell runs velm.
class TerminalTest : public VelmTest {
 protected:
  TerminalTest() : socket_(root_ + "/tmux.sock") {
    // An unpacker that complains on its standard error and standard output
    // before failing on a bad archive, and is slow enough to be watched.
    WriteFile(cfgDir_ + "/chattyunzip",
              "#!/bin/sh\n"
              "touch \"$VELMTEST/started\"\n"
              "while [ -e \"$VELMTEST/hold\" ]; do sleep 0.05; done\n"
              "echo $$ > \"$VELMTEST/child.pid\"\n"
              "unzip -o -qq \"$@\" && exit 0\n"
              "printf 'chatty: %s is no archive\\nchatty: second line\\n' \"$1\" >&2\n"
              "exit 9\n");
    fs::permissions(cfgDir_ + "/chattyunzip", fs::perms::owner_all);
    config_ = "UNARC=ZIP " + cfgDir_ + "/chattyunzip %1\nARC=7Z 7zz a -t7z -sae -bso0 -bsp0 %1\n" +
              "DEFAULT=7Z\nSWITCH=/Y-\n";
    WriteFile(cfgDir_ + "/VELM.CFG", config_);
  }

  ~TerminalTest() override { Tmux("kill-server"); }

  // Runs a tmux command; its output.
  std::string Tmux(const std::string& arguments) {
    std::string output;
    RunShell("tmux -S " + ShellQuote(socket_) + " " + arguments + " 2>&1", &output);
    return output;
  }

  // Starts a shell command line in a detached terminal of the given size.
  // When it ends, "[exit N]" is printed and the pane stays.
  void Start(const std::string& commandLine, int columns, int rows) {
    std::string env = "env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=" + ShellQuote(root_) +
                      " VELM=" + ShellQuote(cfgDir_) + " VELMTEST=" + ShellQuote(root_) +
                      " LANG=C.UTF-8 TERM=xterm";
    const std::string velm = BuiltProgram("velm");
    std::string line = commandLine;
    for (size_t at; (at = line.find("VELM_PROGRAM")) != std::string::npos;) {
      line.replace(at, 12, ShellQuote(velm));
    }
    const std::string script = root_ + "/run.sh";
    WriteFile(script, "cd " + ShellQuote(arcDir_) + "\n" + line +
                          "\nprintf \"[exit %s]\" $?\nexec sleep 600\n");
    // A server of its own for every session: one that was just killed may
    // still hold its socket and take the new session down with it.
    socket_ = root_ + "/tmux" + std::to_string(++sessions_) + ".sock";
    Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " " + ShellQuote(env + " sh " + ShellQuote(script)));
    Tmux("set-option -g status off");
    Tmux("set-option -g window-size manual");
    Resize(columns, rows);
  }

  // Ends the session and drops the new archives, so the next run starts afresh.
  void EndRun() {
    Tmux("kill-server");
    for (const auto& entry : fs::directory_iterator(arcDir_)) {
      if (entry.path().extension() == ".7z") fs::remove(entry.path());
    }
  }

  void Resize(int columns, int rows) {
    Tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

  // The terminal as it looks now, one string per row, without trailing blanks.
  std::vector<std::string> Frame() { return Lines(Tmux("capture-pane -p")); }
  // The scrollback and the terminal.
  std::string History() { return Tmux("capture-pane -p -S - -E -"); }

  // Waits until a row begins with `prefix`; the frame then.
  std::vector<std::string> WaitForLine(const std::string& prefix) {
    std::vector<std::string> frame;
    for (int i = 0; i < 1200; ++i) {
      frame = Frame();
      if (HasLine(frame, prefix)) return frame;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no line " << prefix << " in\n" << Joined(frame);
    return frame;
  }

  static std::string Joined(const std::vector<std::string>& frame) {
    std::string out;
    for (const std::string& row : frame) out += "|" + row + "\n";
    return out;
  }

  // Archives good and bad.
  void MakeArchives(int good, int bad) {
    for (int i = 0; i < good; ++i) Pack(Arc("good" + std::to_string(i) + ".zip"), SomeFiles());
    for (int i = 0; i < bad; ++i) WriteFile(Arc("bad" + std::to_string(i) + ".zip"), "not a zip");
  }

  // While it runs, the layout holds: banner title on row 2, the switch line
  // on row 6; nothing stands right of column 80.
  void ExpectRunningFrame(const std::vector<std::string>& frame) {
    const std::string text = Joined(frame);
    ASSERT_GE(frame.size(), 10u) << text;
    EXPECT_NE(std::string::npos, frame[1].find("VELM (tm) Version " VELM_VERSION)) << text;
    EXPECT_EQ(0u, frame[5].find(" A+")) << text;
    for (const std::string& row : frame) EXPECT_LE(TextWidth(row), 80) << row << "\n" << text;
  }

  // When it has ended, the normal screen holds the summary with the prompt
  // below it, and nothing of the screen: no banner, nothing the archiver wrote.
  void ExpectFinalFrame(const std::vector<std::string>& frame, int rows) {
    const std::string text = Joined(frame);
    EXPECT_EQ(std::string::npos, text.find("VELM (tm)")) << text;
    EXPECT_EQ(std::string::npos, text.find("chatty:")) << text;
    EXPECT_EQ(std::string::npos, text.find("End-of-central")) << text;
    EXPECT_TRUE(HasLine(frame, "Converted:")) << text;
    size_t exitRow = 0, summaryRow = 0, timeRow = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
      if (frame[i].rfind("[exit", 0) == 0) exitRow = i;
      if (frame[i].rfind("Savings:", 0) == 0) summaryRow = i;
      if (frame[i].rfind("Time:", 0) == 0) timeRow = i;
    }
    EXPECT_GT(timeRow, summaryRow) << text;
    EXPECT_EQ(exitRow, timeRow + 1) << text;
    EXPECT_LE(static_cast<int>(exitRow), rows - 1) << text;
  }

  static int TextWidth(const std::string& row) {
    int width = 0;
    for (unsigned char c : row) width += (c & 0xC0) != 0x80;
    return width;
  }

  std::string socket_;
  int sessions_ = 0;
  std::string config_;
};

TEST_F(TerminalTest, FullScreenAtEverySizeFromEightyByTwentyFour) {
  MakeArchives(3, 2);
  for (const auto& [columns, rows] : {std::pair{80, 24}, {80, 25}, {100, 40}, {132, 50}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    for (int i = 0; i < 2; ++i) WriteFile(Arc("bad" + std::to_string(i) + ".zip"), "not a zip");
    WriteFile(root_ + "/hold", "");
    fs::remove(root_ + "/started");
    Start("VELM_PROGRAM /K '*.zip'", columns, rows);
    ASSERT_TRUE(WaitForFile(root_ + "/started"));
    ExpectRunningFrame(WaitForLine(" A+"));
    fs::remove(root_ + "/hold");
    const std::vector<std::string> frame = WaitForLine("[exit");
    ExpectFinalFrame(frame, rows);
    EXPECT_TRUE(HasLine(frame, "[exit 2]")) << Joined(frame);
    EXPECT_TRUE(HasLine(frame, "Not converted:")) << Joined(frame);
    EndRun();
  }
}

// The screen is drawn in the alternate screen: however often it was redrawn,
// the scrollback gets the summary once, and at 80x24 all of it stays in sight.
// Workers' lines are drawn by the main process as its own.
TEST_F(TerminalTest, ThirtyArchivesLeaveTheSummaryOnceAndTheCountsInSight) {
  for (const char* jobs : {"", "/J3 "}) {
    SCOPED_TRACE(jobs);
    MakeArchives(25, 5);
    Start("VELM_PROGRAM /K " + std::string(jobs) + "'*.zip'", 80, 24);
    const std::vector<std::string> frame = WaitForLine("[exit");
    ExpectFinalFrame(frame, 24);
    for (const std::string& line :
         {SummaryLine("Converted: ", 25), SummaryLine("Corrupted: ", 5), std::string("Savings:"),
          std::string("Not converted:"), std::string("  archive is corrupt: 5"),
          std::string("    bad4.zip  -- kept as bad4.z!p")}) {
      EXPECT_TRUE(HasLine(frame, line)) << line << "\n" << Joined(frame);
    }
    const std::string history = History();
    EXPECT_LE(Count(history, "VELM (tm) Version"), 1u) << history;
    EXPECT_EQ(1u, Count(history, "Converted:")) << history;
    EXPECT_EQ(0u, Count(history, "good0.zip")) << history;
    EndRun();
    for (const auto& entry : fs::directory_iterator(arcDir_)) fs::remove(entry.path());
  }
}

// The normal screen keeps the whole list of archives not converted, with no
// blank rows in it; only a log that tells of every archive takes the part
// that does not fit one screen, and the list names it.
TEST_F(TerminalTest, TheWholeListStaysUnlessALogTellsTheRest) {
  const struct {
    std::string env;
    size_t listed;
    std::string more;
  } cases[] = {
      {"", 16, ""},
      // 24 rows: 6 of summary, the title and its blank, the group's heading,
      // "Time:", the prompt.
      {"VELMLOG=velm.log ", 12, "    and 4 more: see the log velm.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    MakeArchives(1, 16);
    Start(c.env + "VELM_PROGRAM /L '*.zip'", 80, 24);
    WaitForLine("[exit");
    const std::vector<std::string> history = Lines(History());
    const auto title = std::find(history.begin(), history.end(), "Not converted:");
    ASSERT_NE(history.end(), title) << Joined(history);
    std::vector<std::string> list(title + 1, history.end());
    while (!list.empty() && list.back().rfind("Time:", 0) != 0) list.pop_back();
    ASSERT_FALSE(list.empty()) << Joined(history);
    list.pop_back();
    EXPECT_EQ(1 + c.listed + (c.more.empty() ? 0 : 1), list.size()) << Joined(history);
    EXPECT_EQ("  archive is corrupt: 16", list.front()) << Joined(history);
    for (size_t i = 1; i <= c.listed && i < list.size(); ++i) {
      EXPECT_EQ(0u, list[i].find("    bad")) << Joined(history);
    }
    if (c.more.empty()) {
      EXPECT_EQ(std::string::npos, Joined(history).find("see the log")) << Joined(history);
    } else {
      EXPECT_EQ(c.more, list.back()) << Joined(history);
    }
    EndRun();
    for (const auto& entry : fs::directory_iterator(arcDir_)) fs::remove(entry.path());
  }
}

// A plan is read once it is done: on a terminal every line of it stays in
// the scrollback, once, in its columns, above its summary.
TEST_F(TerminalTest, ADryRunLeavesItsWholePlan) {
  MakeArchives(30, 0);
  Start("VELM_PROGRAM -n '*.zip'", 80, 24);
  WaitForLine("[exit 0]");
  const std::string history = History();
  const std::regex planned("  good[0-9]+\\.zip +==>  good[0-9]+\\.7z +-- Would convert");
  size_t lines = 0;
  for (const std::string& line : Lines(history)) {
    if (!std::regex_match(line, planned)) continue;
    EXPECT_EQ(21u, line.find("==>")) << line;
    EXPECT_EQ(41u, line.find("-- Would")) << line;
    ++lines;
  }
  EXPECT_EQ(30u, lines) << history;
  EXPECT_EQ(1u, Count(history, "good29.zip")) << history;
  EXPECT_LT(history.find("good29.zip"), history.find(SummaryLine("Would convert: ", 30)))
      << history;
  EXPECT_EQ(1u, Count(history, "Dry run: nothing was run or changed.")) << history;
}

TEST_F(TerminalTest, ResizesDuringTheRunAreFollowed) {
  MakeArchives(4, 1);
  WriteFile(root_ + "/hold", "");
  Start("VELM_PROGRAM '*.zip'", 80, 25);
  ASSERT_TRUE(WaitForFile(root_ + "/started"));
  Resize(60, 20);
  WaitForLine("velm needs 80x24");
  Resize(100, 40);
  // Drawn again once the terminal is large enough.
  const std::vector<std::string> running = WaitForLine(" A+");
  ExpectRunningFrame(running);
  fs::remove(root_ + "/hold");
  ExpectFinalFrame(WaitForLine("[exit"), 40);
}

TEST_F(TerminalTest, RunEndingOnASmallTerminalLeavesTheSummaryAndAPrompt) {
  MakeArchives(2, 0);
  WriteFile(root_ + "/hold", "");
  Start("VELM_PROGRAM '*.zip'", 80, 24);
  ASSERT_TRUE(WaitForFile(root_ + "/started"));
  Resize(60, 20);
  WaitForLine("velm needs 80x24");
  fs::remove(root_ + "/hold");
  const std::vector<std::string> frame = WaitForLine("[exit 0]");
  EXPECT_TRUE(HasLine(frame, "Savings:")) << Joined(frame);
}

TEST_F(TerminalTest, PipedStandardOutputGivesACleanTranscript) {
  MakeArchives(2, 1);
  for (const std::string pipe : {"| cat", "| tee run.txt"}) {
    SCOPED_TRACE(pipe);
    WriteFile(Arc("bad0.zip"), "not a zip");
    Start("VELMLOG= VELM_PROGRAM /K /L '*.zip' " + pipe, 80, 30);
    const std::vector<std::string> frame = WaitForLine("[exit");
    const std::regex progress("^  .+  ==>  .+  -- .+$");
    for (const std::string& row : frame) {
      if (row.find("==>  ") == std::string::npos) continue;  // not a long-form log line
      EXPECT_TRUE(std::regex_match(row, progress)) << row << "\n" << Joined(frame);
    }
    EXPECT_TRUE(HasLine(frame, "Converted:")) << Joined(frame);
    EndRun();
  }
}

TEST_F(TerminalTest, CtrlZStopsTheArchiverAndFgResumesBoth) {
  MakeArchives(1, 0);
  WriteFile(cfgDir_ + "/VELM.CFG", "UNARC=ZIP " + cfgDir_ +
                                       "/slowunzip %1\nARC=7Z 7zz a -t7z -sae -bso0 -bsp0 %1\n" +
                                       "DEFAULT=7Z\nSWITCH=/Y-\n");
  WriteFile(cfgDir_ + "/slowunzip",
            "#!/bin/sh\necho $$ > \"$VELMTEST/child.pid\"\n"
            "while [ ! -e \"$VELMTEST/go\" ]; do sleep 0.05; done\nexec unzip -o -qq \"$@\"\n");
  fs::permissions(cfgDir_ + "/slowunzip", fs::perms::owner_all);
  // An interactive shell, so that job control works as at a prompt.
  Start("exec bash --norc -i", 80, 25);
  Tmux("send-keys " + ShellQuote(BuiltProgram("velm") + " '*.zip'") + " Enter");
  ASSERT_TRUE(WaitForFile(root_ + "/child.pid"));
  const std::string child = ReadFile(root_ + "/child.pid");
  const std::string stat = "/proc/" + child.substr(0, child.find('\n')) + "/stat";
  auto state = [&] {
    const std::string text = ReadFile(stat);
    const size_t paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
  };
  Tmux("send-keys C-z");
  EXPECT_TRUE(WaitUntil([&] { return state() == 'T'; })) << state();
  WaitForLine("[1]+  Stopped");
  WriteFile(root_ + "/go", "");
  Tmux("send-keys fg Enter");
  const std::vector<std::string> frame = WaitForLine("Time:");
  EXPECT_TRUE(fs::exists(Arc("good0.7z"))) << Joined(frame);
}

// NO_COLOR (no-color.org): attributes stay (bold, reverse), colours go.
TEST_F(TerminalTest, NoColorLeavesOutColours) {
  MakeArchives(1, 0);
  // Without VELM.CRC the message line (yellow on red) has something to say.
  WriteFile(cfgDir_ + "/VELM.CFG", config_ + "SWITCH=/Y+\n");
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (const bool noColor : {false, true}) {
    SCOPED_TRACE(noColor ? "NO_COLOR=1" : "colours");
    WriteFile(root_ + "/hold", "");
    fs::remove(root_ + "/started");
    Start(std::string(noColor ? "NO_COLOR=1 " : "") + "VELM_PROGRAM /K '*.zip'", 80, 25);
    ASSERT_TRUE(WaitForFile(root_ + "/started"));
    WaitForLine(" A+");
    const std::string frame = Tmux("capture-pane -p -e");
    EXPECT_NE(std::string::npos, frame.find("VELM.CRC")) << frame;
    bool coloured = false;
    for (std::sregex_iterator it(frame.begin(), frame.end(), sgr), end; it != end; ++it) {
      std::stringstream parameters((*it)[1].str());
      for (std::string p; std::getline(parameters, p, ';');) {
        const int n = p.empty() ? 0 : std::stoi(p);
        // 39 and 49 are the terminal's own colours, which tmux names.
        coloured |= (n >= 30 && n <= 48 && n != 39) || (n >= 90 && n <= 107);
      }
    }
    EXPECT_EQ(!noColor, coloured) << frame;
    fs::remove(root_ + "/hold");
    WaitForLine("[exit");
    EndRun();
  }
}

// The completion as a user meets it: Tab in an interactive bash.
TEST_F(TerminalTest, SwitchesCompleteAsSwitchesInTheCaseTyped) {
  WriteFile(cfgDir_ + "/VELM.CFG", config_ + "ARC=ZIP zip -q %1\n");
  Start("exec bash --norc --noprofile -i", 120, 30);
  Tmux("send-keys " +
       ShellQuote("PS1='$ '; source " + ShellQuote(SourcePath("packaging/velm.bash")) + "; clear") +
       " Enter");
  WaitForLine("$");
  struct Case {
    const char* typed;
    const char* keys;
    const char* shown;  ///< on the command line or in the list afterwards
  };
  const Case cases[] = {
      {"velm /Ez", "Tab", "$ velm /Ezip\n"}, {"velm /eZ", "Tab", "$ velm /eZIP\n"},
      {"velm /R/t", "Tab Tab", "/R/t+"},     {"velm /us", "Tab", "$ velm /usr/\n"},
      {"velm /", "Tab Tab", "/A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Tmux("send-keys " + ShellQuote(c.typed) + " " + c.keys);
    std::string text;
    EXPECT_TRUE(WaitUntil([&] {
      text = Joined(Frame());
      return text.find(c.shown) != std::string::npos;
    })) << text;
    // Switches only: no entry of the root directory among them.
    EXPECT_EQ(std::string::npos, text.find("boot")) << text;
    Tmux("send-keys C-u C-l");
    WaitUntil([&] { return Joined(Frame()).find(c.shown) == std::string::npos; });
  }
}

}  // namespace
}  // namespace e2e
