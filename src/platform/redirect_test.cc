/*
 * Tests RedirectHandle and RestoreHandle on descriptors 0 and 1: creating, truncating and
 * appending with the end-of-file mark cut, nested redirections undone in order, records undone by
 * their destructors and moved without undoing, and names that end at the null device. WriteTo
 * writes to the descriptor directly, so no stdio buffer stands between a write and the file.
 */
#include "platform/redirect.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "test_util.h"

namespace {

void WriteTo(int fd, const std::string& text) {
  ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
}

TEST(RedirectTest, OutputCreateAndAppend) {
  ScopedTempDir dir;
  // 100 + 1 + 27 = 128 bytes, so the mark at offset 100 is inside the last 128 and the file is cut
  // to the 100 x's before out is added. In kept the mark sits at 0, before the window of the
  // 201-byte file, which starts at 73.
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
    EXPECT_EQ(1, record.handle);
    WriteTo(1, "out");
    RestoreHandle(record);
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
  const int innerSaved = inner.saved.Get();
  const int innerFile = inner.file.Get();
  RestoreHandle(inner);
  // inner's saved duplicate refers to outer, so restoring inner sends 3 back to outer.
  WriteTo(1, "3");
  RestoreHandle(outer);
  EXPECT_EQ("13", ReadFile("outer"));
  EXPECT_EQ("2", ReadFile("inner"));
  // Nothing was left open: the saved duplicates and the files are closed.
  EXPECT_EQ(-1, fcntl(innerSaved, F_GETFD));
  EXPECT_EQ(-1, fcntl(innerFile, F_GETFD));
  RestoreHandle(inner);  // undone already: nothing to undo twice
  EXPECT_EQ(255, inner.handle);
}

// The identity of what descriptor 1 refers to.
std::pair<dev_t, ino_t> OutputTarget() {
  struct stat st {};
  EXPECT_EQ(0, fstat(1, &st));
  return {st.st_dev, st.st_ino};
}

TEST(RedirectTest, ARecordThatGoesUndoesItsRedirection) {
  ScopedTempDir dir;
  const auto before = OutputTarget();
  {
    RedirectionRecord outer;
    RedirectHandle(1, true, "outer", outer, false);
    WriteTo(1, "1");
    {
      RedirectionRecord inner;
      RedirectHandle(1, true, "inner", inner, false);
      WriteTo(1, "2");
    }
    WriteTo(1, "3");
    // The move leaves outer unredirected (255), so its destructor undoes nothing. moved undoes the
    // redirection once, and 4 still reaches outer.
    RedirectionRecord moved = std::move(outer);
    EXPECT_EQ(255, outer.handle);
    WriteTo(1, "4");
  }
  EXPECT_EQ(before, OutputTarget());
  EXPECT_EQ("134", ReadFile("outer"));
  EXPECT_EQ("2", ReadFile("inner"));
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
  // Only in remains: an input redirection opens read-only and never creates a file, even for
  // missing.
  EXPECT_EQ(std::vector<std::string>{"in"}, ListDirectory("."));
}

TEST(RedirectTest, OutputThatCannotBeOpenedGoesNowhere) {
  ScopedTempDir dir;
  for (const char* name : {"Nul", "no/such/dir/file"}) {
    RedirectionRecord record;
    // Nul in mixed case is the null device. A path under a directory that does not exist fails
    // both append opens and creation, so it falls back to the null device too.
    RedirectHandle(1, true, name, record, true);
    WriteTo(1, "lost");
    RestoreHandle(record);
  }
  EXPECT_EQ(std::vector<std::string>{}, ListDirectory("."));
}

}  // namespace
