#include "common/report/messages.h"

#include <cerrno>
#include <string>

#include "common/report/console.h"
#include "common/text/escaped_line.h"
#include "common/text/text.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/links.h"
#include "platform/run_error.h"

namespace {

constexpr std::string_view kErrorPrefix = "  * ERROR *    ";
constexpr std::string_view kWarningPrefix = "  * WARNING *  ";
constexpr std::string_view kDangerPrefix = "  * DANGER *   ";
constexpr std::string_view kFatalPrefix = "  !! FATAL ERROR !!  ";
constexpr size_t kCtrlZWindow = 128;
constexpr char kCtrlZ = 0x1A;

bool LogWritable(const Reporter& r) { return r.open && (r.stream != nullptr || r.file.IsOpen()); }

[[noreturn]] void LogWriteFailed(const Reporter& r, int hostError) {
  VELM_RUN_ERROR(kDosWriteError,
                 "writing the log " + (r.logName.empty() ? "to standard output" : r.logName),
                 hostError);
}

void WriteLogLine(Reporter& r, std::string_view message) {
  if (!LogWritable(r)) return;
  // A name holding a line end must not make two log lines of one.
  const std::string text = EscapedLine(message);
  // Log lines for the terminal the screen is drawn on go through the console,
  // as DOS wrote them, instead of landing over the screen.
  if (r.console && r.console->DrawsOn(r.stream)) {
    r.console->LogLine(text);
    return;
  }
  if (r.file.IsOpen()) {
    if (r.file.WriteLine(text) != 0) LogWriteFailed(r, r.file.HostError());
    return;
  }
  std::string line = text;
  line += '\n';
  // Each line is out at once: standard output is shared with the children,
  // and a line still in a buffer would be lost with a failure that comes later.
  if (std::fputs(line.c_str(), r.stream) == EOF || std::fflush(r.stream) == EOF) {
    LogWriteFailed(r, errno);
  }
}

// True when the log line goes where the transcript does (standard output and
// standard error on one file): a shown message is then written once.
bool LoggedWithTranscript(const Reporter& r, uint8_t level) {
  return r.logLevel >= level && LogWritable(r) && r.console != nullptr &&
         r.console->DrawsOn(r.stream);
}

enum class Transcribed : uint8_t { yes, no };

void ShowOnMessageLine(Reporter& r, std::string_view text, Transcribed transcribed) {
  if (r.console == nullptr) return;
  r.console->ShowMessage(Trim(text), r.messageAttribute, transcribed == Transcribed::yes);
}

void LevelMessage(Reporter& r, std::string_view prefix, std::string_view text, bool show) {
  std::string line = std::string(prefix) + std::string(text);
  if (show) {
    ShowOnMessageLine(r, line, LoggedWithTranscript(r, 1) ? Transcribed::no : Transcribed::yes);
  }
  if (r.logLevel == 2) {
    WriteLogLine(r, LongStamp(r) + line);
    WriteLogLine(r, "");
  } else if (r.logLevel == 1) {
    WriteLogLine(r, ShortStamp(r) + line);
  }
}

/// Cuts the file at its first Ctrl-Z when one stands within its last 128
/// bytes (the end-of-file mark of DOS editors). A file that cannot be read or
/// cut is left as it is.
void CutAtCtrlZ(const std::string& path) {
  File file;
  if (file.Open(path, File::Mode::kRead) != 0) return;
  uint64_t size = file.Size();
  uint64_t tailStart = size > kCtrlZWindow ? size - kCtrlZWindow : 0;
  std::string tail(static_cast<size_t>(size - tailStart), '\0');
  if (file.Seek(tailStart) != 0) return;
  long got = file.Read(tail.data(), tail.size());
  if (got < 0) return;
  size_t mark = tail.find(kCtrlZ);
  if (mark == std::string::npos || mark >= static_cast<size_t>(got)) return;
  // Only read: closing it can lose nothing.
  (void)file.Close();
  File writer;
  // A log that cannot be cut is only appended to after the mark.
  if (writer.Open(path, File::Mode::kAppend) == 0) (void)writer.Truncate(tailStart + mark);
}

}  // namespace

void OpenLog(Reporter& r) {
  r.logName = GetEnvironment("VELMLOG");
  r.logLevel = 0;
  if (r.logName.empty()) {
    r.stream = stdout;
    r.open = true;
    return;
  }
  // A planted link is not opened, so neither is what it leads to cut.
  if (IsRegularFile(r.logName) && PlantedLink(r.logName).empty()) CutAtCtrlZ(r.logName);
  r.stream = nullptr;
  if (r.file.OpenAppend(r.logName) != 0) {
    r.open = false;
    return;
  }
  r.open = true;
}

std::string LogProblem(const Reporter& r) {
  if (r.logName.empty() || r.open) return {};
  // A named pipe that nobody reads would have held the run up for good.
  std::string reason =
      IsFifo(r.logName) ? " " + r.logName + " is a named pipe that no process reads." : "";
  if (const std::string planted = PlantedLink(r.logName); !planted.empty()) {
    reason = " " + r.logName + " is " + planted + ": not followed.";
  }
  return "** ERROR ** couldn't open/create the log file." + reason;
}

void ShowLogProblem(Reporter& r) {
  if (const std::string problem = LogProblem(r); !problem.empty()) ShowStatus(r, problem);
}

int CloseLog(Reporter& r, int* hostError) {
  int rc = 0;
  int err = 0;
  if (r.file.IsOpen()) {
    if (r.file.Close() != 0) {
      rc = kDosWriteError;
      err = r.file.HostError();
    }
  } else if (r.stream != nullptr && std::fflush(r.stream) == EOF) {
    rc = kDosWriteError;
    err = errno;
  }
  if (hostError != nullptr) *hostError = err;
  r.stream = nullptr;
  r.open = false;
  return rc;
}

void ShowStatus(Reporter& r, std::string_view text) {
  ShowOnMessageLine(r, text, Transcribed::yes);
}

void ReportError(Reporter& r, std::string_view text, bool show) {
  LevelMessage(r, kErrorPrefix, text, show);
}

void ReportWarning(Reporter& r, std::string_view text, bool show) {
  LevelMessage(r, kWarningPrefix, text, show);
}

void ReportDanger(Reporter& r, std::string_view text, bool show) {
  LevelMessage(r, kDangerPrefix, text, show);
}

void ReportFatal(Reporter& r, std::string_view text, ExitCode exitCode, std::string_view hint) {
  if (r.console != nullptr) r.console->ShowFatal(text, hint);
  std::string line = std::string(kFatalPrefix) + std::string(text);
  if (r.logLevel == 2) {
    WriteLogLine(r, LongStamp(r) + line);
    if (!hint.empty()) WriteLogLine(r, hint);
    WriteLogLine(r, "");
  } else if (r.logLevel == 1) {
    WriteLogLine(r, ShortStamp(r) + line);
    if (!hint.empty()) WriteLogLine(r, hint);
  }
  throw ProgramExit{exitCode};
}

void LogText(Reporter& r, std::string_view text, bool show) {
  if (show) {
    ShowOnMessageLine(r, text, LoggedWithTranscript(r, 2) ? Transcribed::no : Transcribed::yes);
  }
  if (r.logLevel == 2) WriteLogLine(r, text);
}

void LogTextBlank(Reporter& r, std::string_view text, bool show) {
  LogText(r, text, show);
  LogText(r, "", false);
}

void LogStampLine(Reporter& r) {
  WriteLogLine(r, LongStamp(r));
  WriteLogLine(r, "");
}

void LogRawLine(Reporter& r, std::string_view text, bool show) {
  if (show) {
    ShowOnMessageLine(r, text, LoggedWithTranscript(r, 1) ? Transcribed::no : Transcribed::yes);
  }
  if (r.logLevel != 0) WriteLogLine(r, text);
}

std::string LongStamp(const Reporter& r) {
  return LongDateText(r.pictures) + "  " + TimeText(r.pictures, r.pictures.longTimePicture);
}

std::string ShortStamp(const Reporter& r) {
  return DateText(r.pictures) + "  " + TimeText(r.pictures, r.pictures.shortTimePicture);
}
