#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/exit_code.h"

/// DOS error numbers used by the run-time error report.
enum DosErrorNumber : int {
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosBadHandle = 6,
  kDosNotEnoughMemory = 8,
  kDosBadFormat = 11,
  kDosNotSameDevice = 17,
  kDosGeneralFailure = 31,
  kDosReadError = 100,
  kDosWriteError = 101,
  kDosWriteProtected = 150,
};

/// Maps an errno value to the DOS error number the run-time error report shows.
int DosErrorFromErrno(int err);

/// A failed file operation that nothing handles: ends the run through the exit
/// clean-up, which reports it as "ERROR #n:  text at SSSS:OOOO".
/// The DOS number is what the report shows; the host's errno, when there was
/// one, stays beside it (ENOSPC, EDQUOT and EFBIG are all 101).
struct RunError : std::runtime_error {
  RunError(int dosCode, uint16_t sourceNumber, uint16_t line, const std::string& detail,
           int hostErrno = 0)
      : std::runtime_error(detail),
        code(dosCode),
        segment(sourceNumber),
        offset(line),
        hostError(hostErrno) {}
  int code;          ///< DOS error number
  uint16_t segment;  ///< number of the source file that raised it
  uint16_t offset;   ///< line in that file
  int hostError;     ///< errno of the failed call; 0 when none was kept
};

/// The run ends with this exit code through the normal exit path (fatal
/// messages, the help screen).
struct ProgramExit {
  ExitCode code;
};

/// Throws a RunError for `code`, naming the source place `file`:`line`; the
/// host's words for `hostError` (an errno, 0 none) follow the detail.
[[noreturn]] void RaiseRunError(int code, const char* file, int line, const std::string& detail,
                                int hostError = 0);

/// VELM_RUN_ERROR(code, detail) or VELM_RUN_ERROR(code, detail, errno value).
#define VELM_RUN_ERROR(code, ...) RaiseRunError((code), __FILE__, __LINE__, __VA_ARGS__)
