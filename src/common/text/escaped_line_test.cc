/*
 * Checks that every escape reads back to one distinct name, and that bytes from 80h on pass
 * through unchanged.
 */
#include "common/text/escaped_line.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(EscapedLine, KeepsEveryNameOnOneLineAndTellsThemApart) {
  // The NUL case is built with its length, 9, because the literal would otherwise end at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"plain name.zip", "plain name.zip"},
      {"two\nlines.zip", "two\\nlines.zip"},
      {"two\\nlines.zip", "two\\\\nlines.zip"},  // a real backslash and an n
      {"tab\tcr\r.zip", "tab\\tcr\\r.zip"},
      {std::string("nul\0bel\a\x7f", 9), "nul\\x00bel\\x07\\x7F"},
      {"M\xC3\x9CLLER \xFF.zip", "M\xC3\x9CLLER \xFF.zip"},  // bytes from 80h on stay
  };
  for (const auto& [name, line] : cases) EXPECT_EQ(line, EscapedLine(name)) << line;
}

}  // namespace
