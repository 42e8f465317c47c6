#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// Splits a command text the way DOS runtimes split a command tail: blanks and
/// tabs separate, double quotes group and are removed.
std::vector<std::string> SplitArguments(std::string_view text);

/// `value` as one argument of a command text: quoted when it holds a blank, a
/// double quote, "<", ">" or any other character a shell treats specially, so
/// that it stays one argument, never becomes a redirection, and stays literal
/// when a configured shell reads the text.
std::string QuoteArgument(std::string_view value);

/// What starting a child gave, in DOS terms.
struct ChildOutcome {
  int execError = 0;        ///< 0 started; else DOS EXEC error (2, 5, 8, 11, 31)
  uint16_t returnWord = 0;  ///< low byte exit status; high byte 1 SIGINT, 2 other signal
  bool timedOut = false;    ///< stopped after the time limit
  int hostError = 0;        ///< errno of a start that failed
};

/// What the files a child creates may be: as the user's umask allows, or
/// private to the user whatever the umask (a new archive while it is packed).
enum class ChildFiles { asUmask, ownerOnly };

/// Starts `program` (an absolute path) with `arguments` (already split) in
/// `directory` (empty: this process's own), with this process's descriptors
/// 0, 1 and 2, except that descriptor 0 is the null device unless
/// `inputRedirected`; waits for it. This process's directory never changes.
/// `timeoutSeconds` above 0 stops the child's process group after that time.
ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& directory, bool inputRedirected, int timeoutSeconds,
                      ChildFiles files = ChildFiles::asUmask);

/// Runs `action` about every 200 ms while RunChild waits for a child (to
/// notice keys and signals at once); one at a time, undone by the destructor.
class WhileChildRuns {
 public:
  explicit WhileChildRuns(std::function<void()> action);
  ~WhileChildRuns();
  WhileChildRuns(const WhileChildRuns&) = delete;
  WhileChildRuns& operator=(const WhileChildRuns&) = delete;

 private:
  std::function<void()> previous_;
};

/// While it lives, the children RunChild starts write their standard error
/// to `fd` instead of velm's (the plain transcript collects it there).
class ChildErrorsTo {
 public:
  explicit ChildErrorsTo(int fd);
  ~ChildErrorsTo();
  ChildErrorsTo(const ChildErrorsTo&) = delete;
  ChildErrorsTo& operator=(const ChildErrorsTo&) = delete;

 private:
  int previous_;
};
