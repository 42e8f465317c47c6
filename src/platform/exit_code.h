#pragma once

/// velm's exit status, as its manual page lists it; 128 plus the signal
/// number when a signal stopped the run (SignalExitCode).
enum class ExitCode : int {
  ok = 0,               ///< success, help or version
  virusFound = 1,       ///< the scanner found a virus
  archiveFailed = 2,    ///< an archive failed; a directory unsearched or unlocked; a long name
  noConfiguration = 3,  ///< no VELM.CFG
  targetUnusable = 4,   ///< the target type is not configured or its program is missing
  cannotWork = 5,       ///< no work subdirectory could be made, or VELM.CRC is corrupt
  noMemory = 6,         ///< not enough memory for a child
  runError = 7,         ///< a run-time error or another internal error
  usage = 8,            ///< an unknown option or a switch that cannot be applied; nothing touched
  recordUnusable = 9,   ///< VELMLOG or VELMJSON cannot be opened; nothing touched
};

/// The exit status of a run that `signal` stopped.
constexpr ExitCode SignalExitCode(int signal) { return static_cast<ExitCode>(128 + signal); }
