/*
 * Checks day numbers at the ends of the 1600 to 3999 range and across the leap rules, that
 * DayNumberToDate inverts DayNumber for every day, how picture runs are filled, and the log texts
 * under a fixed clock and under the plain C locale.
 */
#include "common/report/dates.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "test_util.h"

namespace {

/// Fixes the clock for one test and gives the real one back afterwards.
class FixedClock {
 public:
  // Bound to a scope: the clock stays fixed until the object is destroyed at the end of the test.
  explicit FixedClock(const LocalTime& time) { SetClockForTests(time); }
  ~FixedClock() { SetClockForTests(LocalTime{}); }
};

TEST(DatesTest, DayNumbers) {
  // 29 February 1900 is invalid because 1900 is divisible by 100 but not by 400; 2000 is a leap
  // year, and its 29 February lies 146097 days (400 years) after 1600, plus 59. 876581 is the last
  // valid day.
  const struct {
    int day, month, year;
    int32_t expected;
  } cases[] = {
      {1, 1, 1600, 0},      {1, 3, 1600, 60},      {31, 12, 3999, 876581},
      {29, 2, 1900, -1},    {29, 2, 2000, 146097 + 59},
      {31, 12, 1599, -1},   {1, 1, 4000, -1},
      {0, 1, 2000, -1},     {32, 1, 2000, -1},     {31, 4, 2000, -1},
      {1, 0, 2000, -1},     {1, 13, 2000, -1},     {29, 2, 2004, DayNumber(28, 2, 2004) + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.day << "." << c.month << "." << c.year);
    EXPECT_EQ(c.expected, DayNumber(c.day, c.month, c.year));
  }
  // Two-digit years are read as 19xx.
  EXPECT_EQ(DayNumber(31, 12, 1999), DayNumber(31, 12, 99));
  EXPECT_EQ(DayNumber(5, 3, 1903), DayNumber(5, 3, 3));
  EXPECT_EQ(1, DayNumber(1, 1, 2001) - DayNumber(31, 12, 2000));
}

TEST(DatesTest, DayNumberToDateInvertsEveryDay) {
  int32_t last = DayNumber(31, 12, 3999);
  // Runs through all 876582 day numbers; ASSERT stops at the first one that does not come back.
  for (int32_t n = 0; n <= last; ++n) {
    int day, month, year;
    DayNumberToDate(n, &day, &month, &year);
    ASSERT_EQ(n, DayNumber(day, month, year)) << n;
  }
  // Non-zero starting values show that an invalid number overwrites all three outputs with zero.
  int day = 9, month = 9, year = 9;
  DayNumberToDate(-1, &day, &month, &year);
  EXPECT_EQ(0, day + month + year);
}

TEST(DatesTest, PictureRuns) {
  const struct {
    const char* picture;
    int day, month, year;
    char separator;
    const char* expected;
  } cases[] = {
      {"mm/dd/yy", 31, 12, 2003, '/', "12/31/03"},
      {"mm/dd/yy", 5, 3, 2003, '-', "03-05-03"},
      {"MM/DD/YY", 5, 3, 2003, '/', " 3/ 5/03"},
      {"dd.mm.yyyy", 5, 3, 2003, '/', "05.03.2003"},
      {"mMm dD yYyYyY", 5, 3, 2003, '/', "0 3 05 0 2003"},
      {"Mmm", 5, 3, 2003, '/', "M03"},   // the run starts at the lower-case letter
      {"dd dd", 5, 3, 2003, '/', "05 dd"},   // only the first run is filled
      {"DD", 7, 1, 2003, '/', " 7"},
      {"y", 7, 1, 2003, '/', "3"},
      {"[d]", 17, 1, 2003, '/', "[7]"},     // a narrow run keeps the last digits
      {"none", 1, 1, 2003, '.', "none"},
      {"field", 1, 1, 2003, '.', "fiel1"},  // any letter of a field counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    EXPECT_EQ(c.expected, FillDatePicture(c.picture, c.day, c.month, c.year, c.separator));
  }
  EXPECT_EQ("14:05:09", FillTimePicture("hh:mm:ss", 14, 5, 9, ':'));
  EXPECT_EQ("07.05", FillTimePicture("hh:mm", 7, 5, 0, '.'));
  // Upper-case 'HH' pads the hour with a blank instead of a zero.
  EXPECT_EQ(" 7:05", FillTimePicture("HH:mm", 7, 5, 0, ':'));
}

TEST(DatesTest, TextsFollowTheCountry) {
  // The clock reads 31 December 2003, 14:05:09, as the expectations show.
  FixedClock clock({2003, 12, 31, 14, 5, 9});
  LogPictures plain;
  EXPECT_EQ("12/31/03", DateText(plain));
  EXPECT_EQ("14:05:09", TimeText(plain, plain.longTimePicture));
  EXPECT_EQ("December 31, 2003", LongDateText(plain));

  LogPictures european;
  european.datePicture = "dd/mm/yy";
  european.dateOrder = 1;
  european.dateSeparator = '.';
  european.timeSeparator = '.';
  // commaChar is not used in day-month-year order, so this long date has no comma.
  european.commaChar = '.';
  EXPECT_EQ("31.12.03", DateText(european));
  EXPECT_EQ("14.05", TimeText(european, european.shortTimePicture));
  EXPECT_EQ("31 December 2003", LongDateText(european));

  LogPictures yearFirst;
  yearFirst.dateOrder = 2;
  EXPECT_EQ("2003 December 31", LongDateText(yearFirst));
}

TEST(DatesTest, LongDateWithoutCountryInformation) {
  FixedClock clock({2003, 3, 5, 9, 0, 0});
  // The long date always pads the day to two digits.
  EXPECT_EQ("March 05, 2003", LongDateText(LogPictures{}));
  EXPECT_EQ(DayNumber(5, 3, 2003), Today());
}

TEST(DatesTest, PlainLocaleGivesThePicturesWithoutCountryInformation) {
  // Under the C locale the pictures must equal the defaults of LogPictures.
  ScopedEnvironment locale("LC_ALL", "C");
  LogPictures pictures = ChooseLogPictures();
  EXPECT_EQ("mm/dd/yy", pictures.datePicture);
  EXPECT_EQ("hh:mm:ss", pictures.longTimePicture);
  EXPECT_EQ("hh:mm", pictures.shortTimePicture);
  EXPECT_EQ(0, pictures.dateOrder);
  EXPECT_EQ(',', pictures.commaChar);
  EXPECT_EQ('/', pictures.dateSeparator);
  EXPECT_EQ(':', pictures.timeSeparator);
}

}  // namespace
