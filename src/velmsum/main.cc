#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "common/report/dates.h"
#include "common/report/messages.h"
#include "platform/environment.h"
#include "platform/screen.h"
#include "velmsum/velmsum.h"

int main(int argc, char** argv) {
  SetProgramArgument(argv[0]);
  std::unique_ptr<Screen> screen = MakePlainScreen(stderr);
  Reporter reporter;
  reporter.screen = screen.get();
  reporter.pictures = ChooseLogPictures();
  OpenLog(reporter);
  ShowLogProblem(reporter);
  std::string listPath = argc > 1 ? argv[1] : "FILES.CRC";
  int code = BuildChecksumFile(listPath, "", std::cout, std::cerr);
  // velmsum writes nothing through the log: there is nothing a close could lose.
  (void)CloseLog(reporter);
  screen->Flush();
  return code;
}
