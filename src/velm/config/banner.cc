/*
 * Draws the title frame, shows the two help pages with a countdown between them, and prints the
 * whole help as text. ShowBanner clears the screen, frames rows 1 to 5, centres the title and
 * makes row 10 and below the output window. ShowHelp then starts the window at row 8 and writes
 * page 1. On an interactive screen it puts a prompt on the next row and waits through WaitForKey
 * before writing page 2; either way it ends by throwing ProgramExit with ExitCode::ok. WaitForKey
 * checks for a key, an interrupt and a termination request between 9 ms delays, and PrintHelp
 * writes both pages, velm's own options, the configuration places and the closing lines to a
 * stream.
 */
#include "velm/config/banner.h"

#include <string>

#include "platform/run_error.h"
#include "platform/signals.h"
#include "ui/screen.h"
#include "velm/config/config_file.h"
#include "velm/config/options.h"

namespace {

// VELM_VERSION must expand to a string literal for this concatenation; the title's length decides
// where ShowBanner centres it.
constexpr const char* kTitle = "VELM (tm) Version " VELM_VERSION;
constexpr const char* kPrompt = "Press any key to continue";
constexpr uint8_t kBannerAttribute = 15;
constexpr uint8_t kPromptAttribute = 135;
// Each step is up to 100 delays of 9 ms, so ten steps wait 9000 ms in all when no key comes.
constexpr int kCountdownSteps = 10;

// Its 16 lines fill window rows 1 to 16 (screen rows 8 to 23) and leave the cursor on screen row
// 24, where ShowHelp puts the prompt.
constexpr const char* kPage1[] = {
    "Syntax:   velm [switches] [path/]filename.ext ...",
    "",
    "  Switches can be any of the following, each optionally",
    "  followed by a + or -.  No + or - is the same as +.",
    "",
    "          /A     Flag Hidden/System/ReadOnly attributes",
    "          /B     Allow subdirectories in archives",
    "          /C     Call fix-up program after conversions",
    "          /F     Create list of converted files",
    "          /I     Ignore age of files",
    "          /K     Keep original archive(s)",
    "          /L     Long form log file",
    "          /M     Swap memory for archivers (accepted, no effect)",
    "          /N     Convert nested archives",
    "          /O     Convert all archives to original type",
    "          /P     Prevent overwriting existing archives",
};

// Written after the prompt row has been cleared, so its first line lands where the prompt stood
// and the window scrolls page 1 up.
constexpr const char* kPage2[] = {
    "          /R     Recurse subdirectories",
    "          /S     Strip Hidden/System/ReadOnly attributes",
    "          /T     Test mode only",
    "          /V     Scan for viruses (requires SCAN.EXE)",
    "          /X     Check EXE/COM files for SFX code",
    "          /Y     Verify CRC's of program files",
    "          /Z     Enable/disable I/O redirection",
    "",
    "  These switches differ from the above in that they do",
    "  not accept a + or -.",
    "",
    "          /Eext  Extension of target archive type",
    "          /Dc    Time/Date stamping c = T, L, or O",
    "          /Jn    Convert n archives at once (/J: one per core)",
};

// After the places of VELM.CFG, which are known only when it runs.
constexpr const char* kClosingLines[] = {
    "Exit codes: 0 done, 1 virus found, 2 an archive failed or was left as it was,",
    "  3 no VELM.CFG, 4 target type unusable, 5 no work subdirectory or VELM.CRC",
    "  corrupt, 6 no memory, 7 run-time error, 8 unknown option, 9 VELMLOG or",
    "  VELMJSON cannot be opened, 128+n signal n.",
    "Examples:",
    "  velm -n /R '*.zip'        show what converting every ZIP below here would do",
    "  velm /R /E7z '*.zip'      convert them to 7Z (quote wildcards for /R)",
    "  velm -q /T '*.*' 2>>t.log test every archive here; problems to t.log (cron)",
};

// Taking the array by reference lets N be deduced, so each page is written whole without a
// separate count.
template <size_t N>
void WritePage(Screen& screen, const char* const (&page)[N]) {
  for (const char* line : page) screen.WriteLine(line);
}

}  // namespace

void ShowBanner(Run& run) {
  Screen& screen = *run.screen;
  screen.ClearScreen();
  screen.DrawFrame(1, 1, screen.Width(), 5, kBannerAttribute);
  const int length = static_cast<int>(std::string(kTitle).size());
  // With 80 columns and a 22-character title: 80 / 2 - 22 / 2 + 1 = column 30.
  screen.WriteAt(screen.Width() / 2 - length / 2 + 1, 2, kTitle, kBannerAttribute);
  // A quiet run keeps the title out of the transcript.
  if (!run.configured.quiet) screen.Transcript(kTitle);
  // Rows 1 to 9 stay outside the window, so scrolling output never moves the frame.
  screen.SetWindow(1, 10, 80, screen.Height());
}

int WaitForKey(Run& run, int steps) {
  Screen& screen = *run.screen;
  // Ctrl-C reaches the program as a signal, not as a key; it ends the wait
  // like Escape, rather than being ignored until the count has run out.
  const int interruptsAtStart = InterruptCount();
  const auto stopped = [&] {
    return screen.KeyPressed() || InterruptCount() != interruptsAtStart || TerminationSignal() != 0;
  };
  // Writing "k \r" prints each number at column 1 and returns there; the blank erases the second
  // digit of 10 when 9 follows.
  for (int k = steps; k >= 1 && !stopped(); --k) {
    screen.Write(std::to_string(k) + " \r");
    // The stop check runs before every 9 ms delay, so a key that arrives at 2000 ms ends the wait
    // at 2007 ms, the first multiple of 9 from there.
    for (int wait = 0; wait < 100 && !stopped(); ++wait) screen.Delay(9);
  }
  // A pending key is read, and so consumed, and returned as it is; without one, an interrupt or
  // termination request gives Escape and a count that ran out gives 0.
  if (screen.KeyPressed()) return screen.ReadKey();
  return stopped() ? kKeyEscape : 0;
}

void ShowHelp(Run& run) {
  Screen& screen = *run.screen;
  // Starting the window at row 8 uses two more rows than the banner's window, so page 1 and the
  // prompt fit on a 25-row screen.
  screen.SetWindow(1, 8, 80, screen.Height());
  screen.ClearWindow();
  WritePage(screen, kPage1);
  // Nobody can press a key on a transcript: all of it at once.
  if (!screen.Interactive()) {
    WritePage(screen, kPage2);
    throw ProgramExit{ExitCode::ok};
  }
  const int row = screen.WhereY();
  const int promptLength = static_cast<int>(std::string(kPrompt).size());
  // WhereY counts from the window's top at row 8, so 8 + row - 1 is the screen row; 80 - 25 + 1
  // puts the 25-character prompt at columns 56 to 80.
  screen.WriteAt(80 - promptLength + 1, 8 + row - 1, kPrompt, kPromptAttribute);
  // Back to column 1 of the prompt row, so the countdown numbers are written at the start of that
  // row.
  screen.GotoXY(1, row);
  const int key = WaitForKey(run, kCountdownSteps);
  screen.GotoXY(1, row);
  screen.ClearToEndOfLine();
  screen.GotoXY(1, row);
  // A count that ran out returns 0, which shows page 2 just as a key does.
  if (key != kKeyEscape) {
    WritePage(screen, kPage2);
    screen.GotoXY(1, row - 1);
  }
  throw ProgramExit{ExitCode::ok};
}

void PrintHelp(FILE* stream) {
  for (const char* line : kPage1) std::fprintf(stream, "%s\n", line);
  for (const char* line : kPage2) std::fprintf(stream, "%s\n", line);
  // velm's own options stand after the help screens, which keep their layout.
  std::fprintf(stream, "\n");
  // kOptionLines ends with a null pointer, which stops the loop.
  for (const char* const* line = kOptionLines; *line != nullptr; ++line) {
    std::fprintf(stream, "%s\n", *line);
  }
  std::fprintf(stream, "\nVELM.CFG is read from the first of: %s.\n",
               ConfigurationPlaces().c_str());
  for (const char* line : kClosingLines) std::fprintf(stream, "%s\n", line);
}
