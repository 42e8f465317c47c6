/*
 * Command-line entry of velmsum. It answers --help and --version itself. Otherwise it opens a
 * plain screen on stderr and the log, then builds VELM.CRC in the current directory from the list
 * named by the first argument, or from FILES.CRC when there is none. Any further arguments are
 * ignored, and the exit status is whatever BuildChecksumFile returns.
 */
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "common/report/dates.h"
#include "common/report/messages.h"
#include "platform/environment.h"
#include "ui/screen.h"
#include "velmsum/velmsum.h"

namespace {

constexpr const char* kUsage =
    "Usage: velmsum [LISTFILE]\n"
    "Writes VELM.CRC in the current directory: the CRC-32 of every program named\n"
    "in LISTFILE (FILES.CRC when none is given), one path a line, for velm's /Y\n"
    "check. Each is reported as NAME = XXXXXXXX, or \"File not found:\".\n"
    "Exit status: 0 after a complete run, else the DOS error number (2: no list).\n"
    "Example: printf '%s\\n' /usr/bin/zip /usr/bin/unzip > FILES.CRC && velmsum\n"
    "A list file whose name begins with \"-\" is named as ./-name.\n";

}  // namespace

int main(int argc, char** argv) {
  SetProgramArgument(argv[0]);
  // The usual answers of a command; any other name is the list file.
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("velmsum (velm) " VELM_VERSION);
    return 0;
  }
  std::unique_ptr<Screen> screen = MakePlainScreen(stderr);
  Reporter reporter;
  reporter.console = screen.get();
  reporter.pictures = ChooseLogPictures();
  OpenLog(reporter);
  // When the log cannot be opened, this prints the problem on stderr, but the run goes on and may
  // still exit with 0.
  ShowLogProblem(reporter);
  std::string listPath = argc > 1 ? argv[1] : "FILES.CRC";
  // An empty output directory means the current directory.
  int code = BuildChecksumFile(listPath, "", std::cout, std::cerr);
  // velmsum writes nothing through the log: there is nothing a close could lose.
  (void)CloseLog(reporter);
  screen->Flush();
  return code;
}
