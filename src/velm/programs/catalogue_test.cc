/*
 * Checks that the lookup ignores the case of the asked extension, takes the first duplicate and
 * never matches a prefix, longer name, padded name or empty name.
 */
#include "velm/programs/catalogue.h"

#include <gtest/gtest.h>

namespace {

TEST(FindArchiveType, FirstEntryOfTheExtensionWins) {
  std::vector<ArchiveType> list(4);
  list[0].extension = "ARJ";
  list[1].extension = "ZIP";
  list[1].program = "first";
  list[2].extension = "ZIP";
  list[2].program = "second";
  list[3].extension = "ZIPX";
  EXPECT_EQ("first", FindArchiveType(list, "ZIP")->program);
  EXPECT_EQ("first", FindArchiveType(list, "zip")->program) << "a.zip is a ZIP archive";
  EXPECT_EQ(&list[3], FindArchiveType(list, "ZIPX"));
  EXPECT_EQ(nullptr, FindArchiveType(list, "ZI"));
  EXPECT_EQ(nullptr, FindArchiveType(list, ""));
  EXPECT_EQ(nullptr, FindArchiveType(list, " ZIP"));
}

}  // namespace
