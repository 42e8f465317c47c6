/*
 * Table-driven checks of the derived names: marking keeps letter case, the failed, spare and
 * temporary names, reading a failed mark back only when it is unambiguous, recognising every
 * temporary form, and new names following the case of the old extension.
 */
#include "velm/work/archive_names.h"

#include <gtest/gtest.h>

#include "common/text/text.h"

namespace {

TEST(DerivedNames, MarkedExtensionKeepsTheCaseOfTheRest) {
  struct Case {
    const char* path;
    char mark;
    const char* expected;
  };
  // A dot in a directory name is not an extension, so "dir.d/name" gets "!!".
  const Case cases[] = {
      {"/dl/A.ZIP", '!', "Z!P"}, {"A.LZ", '!', "L!"},   {"A.Z", '!', "Z!"},
      {"A", '!', "!!"},          {"a.zip", '!', "z!p"}, {"/dl/A.ARJ", '#', "A#J"},
      {"dir.d/name", '!', "!!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarkedExtension(c.path, c.mark), c.expected) << c.path;
  }
}

TEST(DerivedNames, FailedSpareAndTemporaryNames) {
  EXPECT_EQ(FailedName("/dl/A.ZIP"), "/dl/A.Z!P");
  EXPECT_EQ(FailedName("/dl/a.zip"), "/dl/a.z!p");
  // A path without an extension gains ".!!".
  EXPECT_EQ(FailedName("/dl/README"), "/dl/README.!!");
  EXPECT_EQ(SpareName("/dl/A.ARJ"), "/dl/A.A#J");
  EXPECT_EQ(TempArchiveName("/dl/A.ARJ", 0), "/dl/$VELMTMP.ARJ");
  EXPECT_EQ(TempArchiveName("/dl/a.arj", 0), "/dl/$VELMTMP.arj");
  EXPECT_EQ(TempArchiveName("/A.ARJ", 0), "/$VELMTMP.ARJ");
  EXPECT_EQ(TempArchiveName("A.ARJ", 0), "$VELMTMP.ARJ");
  // Worker slots replace "TMP" with two digits and keep the lower-case extension.
  EXPECT_EQ(TempArchiveName("/dl/a.arj", 3), "/dl/$VELMT03.arj");
  EXPECT_EQ(TempArchiveName("/dl/a.arj", 42), "/dl/$VELMT42.arj");
}

// A failed name is read back only where it tells its type for certain.
TEST(DerivedNames, TypeOfFailedMark) {
  // "ZIP" appears twice to show that a repeated type does not count as two matches.
  const std::vector<std::string> types = {"ZIP", "ARJ", "LZH", "7Z", "EXE", "ZIP"};
  struct Case {
    const char* extension;
    const char* expected;
  };
  const Case cases[] = {
      {"Z!P", "ZIP"}, {"z!p", "ZIP"}, {"A!J", "ARJ"}, {"7!", "7Z"}, {"E!E", "EXE"},
      {"ZIP", ""},    {"Z#P", ""},    {"R!R", ""},    {"!!", ""},   {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TypeOfFailedMark(c.extension, types), c.expected) << c.extension;
  }
  // LZH and LHH both mark to "L!H", so the mark is ambiguous and nothing is returned.
  EXPECT_EQ(TypeOfFailedMark("L!H", {"LZH", "LHH"}), "");
  // "LZ" is overwritten and "L" is appended to, and both give "L!".
  EXPECT_EQ(TypeOfFailedMark("L!", {"LZ", "L"}), "");
}

TEST(DerivedNames, TemporaryNamesOfEveryWorkerAreKnown) {
  for (const char* name : {"$VELMTMP.7Z", "$velmtmp.zip", "$VELMT01.7Z", "$velmt12.arj"}) {
    EXPECT_TRUE(IsTemporaryName(name)) << name;
  }
  // Rejected: no extension, a bare dot, one or three digits, a letter in the digits, an extra
  // letter after TMP, and a missing '$'.
  for (const char* name : {"$VELMTMP", "$VELMTMP.", "$VELMT1.7Z", "$VELMT01", "$VELMTMPX.7Z",
                           "$VELMT0a.7Z", "$VELMT123.7Z", "VELMTMP.7Z"}) {
    EXPECT_FALSE(IsTemporaryName(name)) << name;
  }
  // Round trip: every name TempArchiveName makes for these slots is recognised.
  for (int slot : {0, 1, 7, 42}) {
    EXPECT_TRUE(IsTemporaryName(FileNamePart(TempArchiveName("/d/x.zip", slot))));
  }
}

TEST(DerivedNames, NewArchiveNameFollowsTheCaseOfTheOwnExtension) {
  EXPECT_EQ(NewArchiveName("/dl/A.ZIP", "ARJ"), "/dl/A.ARJ");
  EXPECT_EQ(NewArchiveName("/dl/a.zip", "ARJ"), "/dl/a.arj");
  // Only the text after the last dot of the file name is replaced.
  EXPECT_EQ(NewArchiveName("/my dir/x.y.zip", "ARJ"), "/my dir/x.y.arj");
}

}  // namespace
