#include "platform/redirect.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "test_util.h"

namespace {

void WriteTo(int fd, const std::string& text) {
  ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
}

TEST(RedirectTest, OutputCreateAndAppend) {
  ScopedTempDir dir;
  const std::string tail128 = std::string(100, 'x') + "\x1a" + std::string(27, 'y');
  struct {
    const char* name;
    std::string before;  // "(none)": no file
    bool append;
    std::string after;
  } cases[] = {
      {"new", "(none)", false, "out"},
      {"emptied", "old content", false, "out"},
      {"appended", "old\n", true, "old\nout"},
      {"created", "(none)", true, "out"},
      {"cut", "text\x1a\x1a junk", true, "textout"},
      {"cut-late", tail128, true, std::string(100, 'x') + "out"},
      // A mark before the last 128 bytes is data, not the end.
      {"kept", "\x1a" + std::string(200, 'z'), true, "\x1a" + std::string(200, 'z') + "out"},
  };
  for (const auto& c : cases) {
    if (c.before != "(none)") WriteFile(c.name, c.before);
    RedirectionRecord record;
    RedirectHandle(1, true, c.name, record, c.append);
    WriteTo(1, "out");
    RestoreHandle(record);
    EXPECT_EQ(1, record.handle);
    EXPECT_EQ(c.after, ReadFile(c.name)) << c.name;
  }
}

TEST(RedirectTest, RestoreReturnsToThePreviousTarget) {
  ScopedTempDir dir;
  RedirectionRecord outer;
  RedirectHandle(1, true, "outer", outer, false);
  WriteTo(1, "1");
  RedirectionRecord inner;
  RedirectHandle(1, true, "inner", inner, false);
  WriteTo(1, "2");
  RestoreHandle(inner);
  WriteTo(1, "3");
  RestoreHandle(outer);
  EXPECT_EQ("13", ReadFile("outer"));
  EXPECT_EQ("2", ReadFile("inner"));
  // Nothing was left open: the saved duplicates and the files are closed.
  EXPECT_EQ(-1, fcntl(inner.saved, F_GETFD));
  EXPECT_EQ(-1, fcntl(inner.file, F_GETFD));
  RestoreHandle(RedirectionRecord{});  // handle 255: nothing to undo
}

TEST(RedirectTest, InputFromFileNulAndMissingFile) {
  ScopedTempDir dir;
  WriteFile("in", "data");
  struct {
    const char* name;
    std::string read;
  } cases[] = {{"in", "data"}, {"NUL", ""}, {"nul", ""}, {"missing", ""}};
  for (const auto& c : cases) {
    RedirectionRecord record;
    RedirectHandle(0, false, c.name, record, false);
    char buffer[16];
    ssize_t n = read(0, buffer, sizeof buffer);
    RestoreHandle(record);
    EXPECT_EQ(c.read, std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0)) << c.name;
  }
  EXPECT_EQ(std::vector<std::string>{"in"}, ListDirectory("."));
}

TEST(RedirectTest, OutputThatCannotBeOpenedGoesNowhere) {
  ScopedTempDir dir;
  for (const char* name : {"Nul", "no/such/dir/file"}) {
    RedirectionRecord record;
    RedirectHandle(1, true, name, record, true);
    WriteTo(1, "lost");
    RestoreHandle(record);
  }
  EXPECT_EQ(std::vector<std::string>{}, ListDirectory("."));
}

}  // namespace
