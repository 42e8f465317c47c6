/*
 * Checks IsPlainPath against a table of safe and pattern-like paths and PlainFileName's '_'
 * replacements. It then runs PlainName inside a scoped temporary directory, checking that links
 * are made for awkward paths, removed with their objects, and never made for plain paths.
 */
#include "velm/work/plain_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/text/text.h"
#include "platform/files.h"
#include "test_util.h"

namespace {

TEST(PlainNameTest, OnlyNamesNoArchiverCanReadAsAPatternArePlain) {
  const struct {
    const char* path;
    bool plain;
  } cases[] = {
      {"/home/me/Report a.zip", true},   {"/a/$VELMTMP.7Z", true},
      {"/a/b-c_d+e,f.zip", true},        {"relative.zip", false},
      {"/a/x[1].zip", false},            {"/a/a*.zip", false},
      {"/a/What?.arj", false},           {"/a/{c}.zip", false},
      {"/a/!n.zip", false},              {"/d*r/a.7z", false},
      {"/a/\xc3\xa9.zip", false},        {"/a/back\\slash.zip", false},
      {"/a/@list.zip", false},           {"/a/semi;colon.zip", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.plain, IsPlainPath(c.path)) << c.path;
  EXPECT_EQ("x_1_.zip", PlainFileName("x[1].zip"));
  EXPECT_EQ("Report _final_.zip", PlainFileName("Report [final].zip"));
  // Each of the two non-plain bytes becomes its own "_".
  EXPECT_EQ("__.arj", PlainFileName("\xc3\xa9.arj"));
  // Whatever goes in, the replaced name is always plain.
  EXPECT_TRUE(IsPlainPath("/" + PlainFileName("a*?[]{}!\\'\"`$;&|<>#~%=@:.zip")));
}

// The link lives exactly as long as its object; the directory goes at the end.
TEST(PlainNameTest, AnAwkwardNameReachesProgramsThroughALinkOfItsOwn) {
  ScopedTempDir dir;
  // TMPDIR points into the scoped directory, so the private name directory is made there and the
  // final listing can show it gone.
  ScopedEnvironment tmp("TMPDIR", dir.path());
  WriteFile(dir.path() + "/d*r/x[1].zip", "archive");
  ::Run run;
  {
    // kExisting links the file under its name made plain, so reading through the link gives the
    // archive's contents.
    const PlainName plain(run, dir.path() + "/d*r/x[1].zip", PlainName::Kind::kExisting);
    EXPECT_TRUE(IsPlainPath(plain.Path())) << plain.Path();
    EXPECT_EQ("x_1_.zip", FileNamePart(plain.Path()));
    EXPECT_EQ("archive", ReadFile(plain.Path()));
    // kToCreate links the directory instead, so a file written through the path appears in "d*r"
    // under its real name.
    const PlainName target(run, dir.path() + "/d*r/$VELMTMP.7Z", PlainName::Kind::kToCreate);
    EXPECT_TRUE(IsPlainPath(target.Path())) << target.Path();
    WriteFile(target.Path(), "packed");
    EXPECT_EQ("packed", ReadFile(dir.path() + "/d*r/$VELMTMP.7Z"));
  }
  // Both links are deleted when their objects go, leaving only the empty subdirectory for file
  // links.
  EXPECT_EQ((std::vector<std::string>{"f"}), ListDirectory(run.nameDirectory))
      << "only the folder of file links stays";
  RemoveNameDirectory(run);
  EXPECT_EQ((std::vector<std::string>{"d*r"}), ListDirectory(dir.path()));

  const PlainName asItIs(run, dir.path() + "/plain.zip", PlainName::Kind::kExisting);
  EXPECT_EQ(dir.path() + "/plain.zip", asItIs.Path());
  EXPECT_TRUE(run.nameDirectory.empty()) << "no directory for a plain name";
}

}  // namespace
