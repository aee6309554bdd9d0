#include "packed/archive_index.h"

#include <gtest/gtest.h>

namespace {

TEST(MemberNamesTest, TheHourOfAnHourlyMember) {
  // Only the hour's four names, byte for byte, within the month of the stem.
  const std::string stem = "raa01-rw_10000-1607";
  const struct {
    const char* name;
    int at;  // day * 24 + hour, or -1
  } kCases[] = {
      {"raa01-rw_10000-1607010050-dwd---bin", 24},
      {"raa01-rw_10000-1607010045-dwd---bin", 24},
      {"raa01-rw_10000-1607010550-dwd---bin.gz", 29},
      {"raa01-rw_10000-1607312345-dwd---bin.gz", 31 * 24 + 23},
      // A day the month lacks is left to the period to refuse.
      {"raa01-rw_10000-1607310950-dwd---bin", 31 * 24 + 9},
      {"raa01-rw_10000-1607010040-dwd---bin", -1},  // another minute
      {"raa01-rw_10000-1607010000-dwd---bin", -1},
      {"raa01-rw_10000-1606010050-dwd---bin", -1},  // another month
      {"raa01-rw_10000-1707010050-dwd---bin", -1},  // another year
      {"raa01-rw_10000-1607000050-dwd---bin", -1},  // day 0
      {"raa01-rw_10000-1607320050-dwd---bin", -1},  // day 32
      {"raa01-rw_10000-1607012450-dwd---bin", -1},  // hour 24
      {"raa01-rw_10000-16070a0050-dwd---bin", -1},
      {"raa01-rw_10000-1607-10050-dwd---bin", -1},
      {"raa01-rw_10000-160701 050-dwd---bin", -1},
      {"raa01-rw_10000-1607010050-dwd---bin.GZ", -1},
      {"raa01-rw_10000-1607010050-dwd---bin.gz.gz", -1},
      {"raa01-rw_10000-1607010050-dwd---bin.bz2", -1},
      {"raa01-rw_10000-1607010050-dwd---bin ", -1},
      {"raa01-rw_10000-1607010050-dwd---bi", -1},
      {"raa01-rw_10000-1607010050", -1},
      {"raa01-rw_10000-160701", -1},
      {"RAA01-RW_10000-1607010050-DWD---BIN", -1},
      {"2016/07/raa01-rw_10000-1607010050-dwd---bin", -1},
      {"", -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HourOfMember(c.name, stem), c.at) << '"' << c.name << '"';
  }
}

TEST(MemberNamesTest, TheDayOfADailyArchive) {
  const std::string prefix = "RW201607";
  const struct {
    const char* name;
    int day;  // or -1
  } kCases[] = {
      {"RW20160701.tar", 1},       {"RW20160731.tar.gz", 31},
      {"RW201607.tar", -1},        {"RW2016070.tar", -1},
      {"RW201607011.tar", -1},     {"RW20160701.tgz", -1},
      {"RW20160701.tar.gz.1", -1}, {"RW20160701.TAR", -1},
      {"rw20160701.tar", -1},      {"RW-20160701.tar", -1},
      {"RW20160601.tar", -1},      {"RW2016070a.tar", -1},
      {"RW20160701", -1},          {"", -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DayOfDailyArchive(c.name, prefix), c.day) << '"' << c.name << '"';
  }
}

}  // namespace
