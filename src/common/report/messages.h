#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/report/dates.h"
#include "platform/exit_code.h"
#include "platform/line_file.h"

class Console;

/// The message line and the log. One per program run.
struct Reporter {
  Console* console = nullptr;       ///< message line and console
  FILE* stream = nullptr;           ///< the log without VELMLOG (standard output); not owned
  LineFile file{"LogWrite"};        ///< the VELMLOG file, each line written at once
  bool open = false;                ///< the log may be written
  uint8_t logLevel = 0;             ///< 0 none, 1 short form, 2 long form
  uint8_t messageAttribute = 0x4E;  ///< attribute of the message line
  LogPictures pictures;
  std::string logName;              ///< the VELMLOG file; empty for standard output
};

/// Binds the log to VELMLOG (appending, cut at a Ctrl-Z in the last 128
/// bytes, or created) or to standard output when it is unset.
void OpenLog(Reporter& r);
/// Why the VELMLOG file could not be opened, or empty.
std::string LogProblem(const Reporter& r);
/// Shows on the message line that the VELMLOG file could not be opened, if
/// so; called once the screen is drawn, which would hide it otherwise.
void ShowLogProblem(Reporter& r);
/// Closes the log; 0, or the DOS error number when the VELMLOG file could not
/// be closed cleanly (the caller decides whether that ends the run), with the
/// host's errno in `hostError` when given.
[[nodiscard]] int CloseLog(Reporter& r, int* hostError = nullptr);

void ShowStatus(Reporter& r, std::string_view text);
void ReportError(Reporter& r, std::string_view text, bool show);
void ReportWarning(Reporter& r, std::string_view text, bool show);
void ReportDanger(Reporter& r, std::string_view text, bool show);
/// Console text, the log line, then the run ends with `exitCode` (ProgramExit).
/// A `hint` (how to put it right) follows on a line of its own, whole.
[[noreturn]] void ReportFatal(Reporter& r, std::string_view text, ExitCode exitCode,
                              std::string_view hint = {});
void LogText(Reporter& r, std::string_view text, bool show);
void LogTextBlank(Reporter& r, std::string_view text, bool show);
void LogStampLine(Reporter& r);
/// A line straight to the log stream, no stamp (attribute check lines); with
/// `show`, also on the message line and its transcript, once.
void LogRawLine(Reporter& r, std::string_view text, bool show = false);

std::string LongStamp(const Reporter& r);
std::string ShortStamp(const Reporter& r);
