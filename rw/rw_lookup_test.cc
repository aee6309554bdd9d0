/*
 * Builds paths from a root, a day, an hour and a minute and compares them with names written out
 * in full.
 */
#include "rw/rw_lookup.h"

#include <gtest/gtest.h>

#include "base/calendar.h"
#include "rw/hourly_names.h"

namespace {

TEST(RwLookupTest, NamesOfTheHourlyFiles) {
  // The root is joined as it stands, with no separator added and no blank trimmed. The directory
  // has the year in full, the stem has it without its first two digits: 2016 gives 16, 999 gives 9
  // and 99 gives nothing.
  static const struct {
    std::string Pfad;
    int y, m, d, hour;
    const char* minute;
    std::string name;
  } kCases[] = {
      {"d:\\rw-format\\", 2016, 7, 3, 5, "50",
       "d:\\rw-format\\2016\\07\\raa01-rw_10000-1607030550-dwd---bin"},
      {"d:\\rw-format\\", 2016, 7, 3, 5, "45",
       "d:\\rw-format\\2016\\07\\raa01-rw_10000-1607030545-dwd---bin"},
      {"/data/rw/", 2014, 8, 10, 20, "50",
       "/data/rw/2014\\08\\raa01-rw_10000-1408102050-dwd---bin"},
      {"", 2016, 12, 31, 23, "45",
       "2016\\12\\raa01-rw_10000-1612312345-dwd---bin"},
      {"d:\\rw-format", 2016, 7, 1, 0, "50",
       "d:\\rw-format2016\\07\\raa01-rw_10000-1607010050-dwd---bin"},
      {" /x ", 999, 1, 2, 9, "50",
       " /x 999\\01\\raa01-rw_10000-9010209"
       "50-dwd---bin"},
      {"/r/", 99, 1, 2, 10, "50",
       "/r/99\\01\\raa01-rw_10000-01021050-dwd---bin"},
  };
  for (const auto& c : kCases) {
    double day = EncodeDay(c.y, c.m, c.d);
    EXPECT_EQ(HourlyFileName(DayDirectory(c.Pfad, day), DayNameStem(day),
                             c.hour, c.minute),
              c.name);
  }
  // The 15 characters of "raa01-rw_10000-" and the 6 of "160703"; HourlyFileName adds hour and
  // minute.
  EXPECT_EQ(DayNameStem(EncodeDay(2016, 7, 3)).size(), 21u);
}

}  // namespace
