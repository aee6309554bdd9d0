#include "rw/hourly_names.h"

#include <gtest/gtest.h>

#include <string>

#include "base/calendar.h"

namespace {

TEST(HourlyNamesTest, DirectoriesAndNamesAcrossMonthAndYearEnds) {
  // Each day's directory and name stem, and its first and last hour's file,
  // under roots as they are typed (nothing is added or trimmed).
  const struct {
    int y, m, d;
    const char* Pfad;
    const char* directory;
    const char* stem;
  } kCases[] = {
      {2016, 7, 3, "d:\\rw-format\\", "d:\\rw-format\\2016\\07\\",
       "raa01-rw_10000-160703"},
      {2016, 7, 31, "/data/rw/", "/data/rw/2016\\07\\",
       "raa01-rw_10000-160731"},
      {2016, 8, 1, "/data/rw/", "/data/rw/2016\\08\\", "raa01-rw_10000-160801"},
      {2016, 2, 29, "", "2016\\02\\", "raa01-rw_10000-160229"},
      {2016, 3, 1, "", "2016\\03\\", "raa01-rw_10000-160301"},
      {2016, 12, 31, "rw", "rw2016\\12\\", "raa01-rw_10000-161231"},
      {2017, 1, 1, "rw", "rw2017\\01\\", "raa01-rw_10000-170101"},
      {1999, 12, 31, "a\\", "a\\1999\\12\\", "raa01-rw_10000-991231"},
      {2000, 1, 1, "a\\", "a\\2000\\01\\", "raa01-rw_10000-000101"},
      {2009, 10, 10, "a\\", "a\\2009\\10\\", "raa01-rw_10000-091010"},
      {9999, 12, 31, "a\\", "a\\9999\\12\\", "raa01-rw_10000-991231"},
      // The two-digit year is the year text's third and fourth character.
      {999, 1, 5, "a\\", "a\\999\\01\\", "raa01-rw_10000-90105"},
  };
  for (const auto& c : kCases) {
    const double day = EncodeDay(c.y, c.m, c.d);
    const std::string shown = std::to_string(c.y) + "-" + std::to_string(c.m) +
                              "-" + std::to_string(c.d);
    const std::string directory = DayDirectory(c.Pfad, day);
    EXPECT_EQ(directory, c.directory) << shown;
    EXPECT_EQ(DayNameStem(day), c.stem) << shown;
    EXPECT_EQ(MonthNameStem(day),
              std::string(c.stem).substr(0, std::string(c.stem).size() - 2))
        << shown;
    EXPECT_EQ(HourlyFileName(directory, DayNameStem(day), 0, "50"),
              std::string(c.directory) + c.stem + "0050-dwd---bin")
        << shown;
    EXPECT_EQ(HourlyFileName(directory, DayNameStem(day), 23, "45"),
              std::string(c.directory) + c.stem + "2345-dwd---bin")
        << shown;
  }
}

TEST(HourlyNamesTest, TheHoursOfADayAndTheMinutesInTheirOrder) {
  // 48 names a day, minute 50 before 45 for each hour, the hour in two
  // digits: the order the lookup tries them in.
  const double day = EncodeDay(2016, 7, 3);
  std::string names;
  for (int i_Stunde = 0; i_Stunde < 24; ++i_Stunde) {
    for (std::string_view minute : kHourMinutes) {
      names += HourlyFileName("", DayNameStem(day), i_Stunde, minute) + " ";
    }
  }
  std::string expected;
  for (int i_Stunde = 0; i_Stunde < 24; ++i_Stunde) {
    const std::string hour =
        (i_Stunde < 10 ? "0" : "") + std::to_string(i_Stunde);
    for (const char* minute : {"50", "45"}) {
      expected += "raa01-rw_10000-160703" + hour + minute + "-dwd---bin ";
    }
  }
  EXPECT_EQ(names, expected);
  // The name is 35 characters long when the year has four digits.
  EXPECT_EQ(HourlyFileName("", DayNameStem(day), 5, kHourMinutes[0]).size(),
            35u);
}

}  // namespace
