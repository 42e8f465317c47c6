/*
 * Checks the template functions against tables of inputs and expected outputs. It covers the macro
 * letters ExpandTemplate takes from one argument, and the quoting of values that hold blanks,
 * quotes or redirection signs. It covers environment references, including unset names, COMSPEC
 * and TEMP, and how TakeRedirection takes out a token with its file name. ScopedEnvironment sets
 * or unsets a variable only for its enclosing block, so each expectation depends on the scope it
 * sits in.
 */
#include "velm/config/templates.h"

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/process.h"
#include "test_util.h"

namespace {

// One row of the macro table. `expected` is a std::string so that a row can hold the value of
// ProgramPath().
struct MacroCase {
  const char* argument;
  const char* commandTemplate;
  std::string expected;
};

// Traced on "/ARC/OLD.ZIP": %P is "/ARC", %S is "/ARC/", %N is "OLD", %E is "ZIP" and %F is
// "OLD.ZIP". The rows show %D giving the argument's first character: "/" here and "O" for
// "OLD.ZIP". Lower-case macro letters give the same values as upper-case ones.
TEST(ExpandTemplate, MacroTable) {
  const MacroCase cases[] = {
      {"/ARC/OLD.ZIP", "%%", "%"},
      {"/ARC/OLD.ZIP", "%1", "/ARC/OLD.ZIP"},
      {"/ARC/OLD.ZIP", "%D", "/"},
      {"/ARC/OLD.ZIP", "%E", "ZIP"},
      {"/ARC/OLD.ZIP", "%F", "OLD.ZIP"},
      {"/ARC/OLD.ZIP", "%N", "OLD"},
      {"/ARC/OLD.ZIP", "%P", "/ARC"},
      {"/ARC/OLD.ZIP", "%S", "/ARC/"},
      {"/ARC/OLD.ZIP", "%Z", ProgramPath()},
      {"/ARC/OLD.ZIP", "%f %e %n %p %s %d", "OLD.ZIP ZIP OLD /ARC /ARC/ /"},
      // The root keeps its separator.
      {"/OLD.ARJ", "x %1 %S", "x /OLD.ARJ /"},
      {"/OLD.ARJ", "%P", "/"},
      // No directory part.
      {"OLD.ZIP", "[%P][%S][%D][%N]", "[][][O][OLD]"},
      {"", "[%1][%D][%E][%F][%N][%P][%S]", "[][][][][][][]"},
      // No 8.3 cut of the name; the extension stays at most 3 characters.
      {"/d/a.long.name.tar.gzip", "%N %E", "a.long.name.tar gzi"},
      {"/d/README", "[%N][%E]", "[README][]"},
      {"/d.x/README", "[%E]", "[]"},
      // Not a macro: deleted with its letter. A closing "%" is deleted.
      {"/a.zip", "a %Q b", "a  b"},
      {"/a.zip", "a %", "a "},
      {"/a.zip", "100%%", "100%"},
      {"/a.zip", "-y %1 -i", "-y /a.zip -i"},
  };
  // The argument and template are streamed on failure so that the failing row can be told apart.
  for (const MacroCase& c : cases) {
    EXPECT_EQ(ExpandTemplate(c.argument, c.commandTemplate), c.expected)
        << c.argument << " with " << c.commandTemplate;
  }
}

// The argument holds a blank, double quotes, "<" and ">". SplitArguments must still give back
// exactly four words with the values intact. TakeRedirection must find no token, because every
// sign sits inside quotes, so the text stays unchanged.
TEST(ExpandTemplate, ValuesThatCouldSplitOrRedirectAreQuoted) {
  const std::string argument = "/my dir/a \"b\" <c>.zip";
  const std::string text = ExpandTemplate(argument, "x %1 %F %P");
  const std::vector<std::string> words = SplitArguments(text);
  ASSERT_EQ(words.size(), 4u) << text;
  EXPECT_EQ(words[1], argument);
  EXPECT_EQ(words[2], "a \"b\" <c>.zip");
  EXPECT_EQ(words[3], "/my dir");
  std::string rest = text;
  EXPECT_EQ(TakeRedirection("<", rest), "");
  EXPECT_EQ(TakeRedirection(">", rest), "");
  EXPECT_EQ(rest, text);
}

// Environment references are expanded before the macro pass, so a macro inside a variable's value
// expands too: "%VELMTEST_NAME%" becomes "%F", and then "a.zip".
TEST(ExpandTemplate, EnvironmentValueHoldingAMacroIsExpanded) {
  ScopedEnvironment opts("VELMTEST_OPTS", "-x %1");
  ScopedEnvironment name("VELMTEST_NAME", "%F");
  EXPECT_EQ(ExpandTemplate("/d/a.zip", "%VELMTEST_NAME%"), "a.zip");
  // A value with a blank is one argument; the macro inside still expands.
  EXPECT_EQ(SplitArguments(ExpandTemplate("/d/a.zip", "p %VELMTEST_OPTS%")),
            (std::vector<std::string>{"p", "-x /d/a.zip"}));
}

TEST(ExpandEnvironment, References) {
  ScopedEnvironment unset("VELMTEST_UNSET", std::nullopt);
  ScopedEnvironment dir("VELMTEST_DIR", "/t");
  ScopedEnvironment spaced("VELMTEST_SPACED", "/my dir");
  // An unset reference is left as written, and names match case-insensitively. In "%1 -y %S" the
  // text " -y " lies between two percent signs and is upper-cased. In "%unset%VELMTEST_DIR%" the
  // closing "%" of the unset name opens the next reference, giving "%UNSET" followed by "/t".
  const std::pair<const char*, const char*> cases[] = {
      {"%VELMTEST_UNSET%", "%VELMTEST_UNSET%"},
      {"%velmtest_dir%/x", "/t/x"},
      {"a %VELMTEST_DIR% b", "a /t b"},
      {"%1 -y %S", "%1 -Y %S"},
      {"%%", "%%"},
      {"50%", "50%"},
      {"%unset%VELMTEST_DIR%", "%UNSET/t"},
      {"%VELMTEST_SPACED%", "\"/my dir\""},
      {"no references", "no references"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ExpandEnvironment(text), expected) << text;
  }
  // With ValueQuoting::none the blank in the value does not bring quotes.
  EXPECT_EQ(ExpandEnvironment("%VELMTEST_SPACED%", ValueQuoting::none), "/my dir");
}

// Even with COMSPEC unset, a reference to it expands to "/bin/sh", and the mixed-case "%ComSpec%"
// is matched too.
TEST(ExpandEnvironment, ComspecAlwaysNamesTheInterpreter) {
  {
    ScopedEnvironment comspec("COMSPEC", std::nullopt);
    EXPECT_EQ(ExpandEnvironment("%ComSpec% /C unzip -o %1"), "/bin/sh /C unzip -o %1");
  }
  ScopedEnvironment comspec("COMSPEC", "/bin/dash");
  EXPECT_EQ(ExpandEnvironment("%COMSPEC% /C unzip -o %1"), "/bin/dash /C unzip -o %1");
}

// Traced with TEMP unset: "%T" is deleted with its letter, leaving "-wEMP". Then "% " is deleted
// with its blank, and "%1" becomes "/a.zip", giving "-wEMP/a.zip".
TEST(ExpandTemplate, TempUnsetAndSet) {
  {
    ScopedEnvironment temp("TEMP", std::nullopt);
    EXPECT_EQ(ExpandEnvironment("-w%TEMP% %1"), "-w%TEMP% %1");
    // The macro pass then reads "%T" and "% " as unknown macros.
    EXPECT_EQ(ExpandTemplate("/a.zip", "-w%TEMP% %1"), "-wEMP/a.zip");
  }
  ScopedEnvironment temp("TEMP", "/var/t");
  EXPECT_EQ(ExpandTemplate("/a.zip", "-w%TEMP% %1"), "-w/var/t /a.zip");
}

struct RedirectionCase {
  const char* token;
  const char* text;
  const char* file;
  const char* rest;
};

// The token and its file name go, but the blanks on either side stay ("a >OUT.TXT b" becomes "a
// b"). Blanks between the token and the name are skipped. Only the first token outside quotes is
// taken. A quoted file name comes back without its quotes.
TEST(TakeRedirection, Table) {
  const RedirectionCase cases[] = {
      {">", "a >OUT.TXT b", "OUT.TXT", "a  b"},
      {">", "a >", "", "a "},
      {">", "a >x >y", "x", "a  >y"},
      {">", "a >   out b", "out", "a  b"},
      {">", "a>b c", "b", "a c"},
      {">>", "a >>log b", "log", "a  b"},
      {"<", "a <in", "in", "a "},
      {">", "no token", "", "no token"},
      {">", "a \">x\" b", "", "a \">x\" b"},
      {">", "a >\"my out\" b", "my out", "a  b"},
  };
  for (const RedirectionCase& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(TakeRedirection(c.token, text), c.file) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

// Once ">>log" has been taken out, the ">" that is left is taken with "out", and the blanks that
// stood before each token remain.
TEST(TakeRedirection, AppendTakenBeforeOutputLeavesNoSecondToken) {
  std::string text = "a >>log >out";
  EXPECT_EQ(TakeRedirection(">>", text), "log");
  EXPECT_EQ(TakeRedirection(">", text), "out");
  EXPECT_EQ(text, "a  ");
}

}  // namespace
