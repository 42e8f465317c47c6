/*
 * Checks SplitLines in both carriage-return modes: only a CR right before a line end, or at the
 * text's end, goes, and a trailing line end adds no empty line.
 */
#include "platform/lines.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitLines, LinesWithAndWithoutTheirCarriageReturns) {
  using Lines = std::vector<std::string>;
  const struct {
    std::string text;
    Lines kept;
    Lines dropped;
  } cases[] = {
      {"", {}, {}},
      {"a", {"a"}, {"a"}},
      {"a\n", {"a"}, {"a"}},
      {"a\n\nb", {"a", "", "b"}, {"a", "", "b"}},
      {"a\r\nb\r", {"a\r", "b\r"}, {"a", "b"}},
      {"\r\n", {"\r"}, {""}},
      {"x\ry\n", {"x\ry"}, {"x\ry"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.kept, SplitLines(c.text, CarriageReturn::kept)) << c.text;
    EXPECT_EQ(c.dropped, SplitLines(c.text, CarriageReturn::dropped)) << c.text;
  }
}

}  // namespace
