/*
 * Checks the names against literal texts, so a change to a prefix, a separator or the padding
 * shows up as a differing string. The first tests cover the hourly RW functions on their own; the
 * later ones run all four products through the step, archive and product-name functions and tie
 * rw's steps back to the hourly functions. Days are made with EncodeDay, and nothing is read from
 * disk.
 */
#include "rw/hourly_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/calendar.h"

namespace {

// The dates sit on both sides of a change: July to August switches the month directory, 1999 to
// 2000 takes the short year from 99 to 00, and 29 February is a leap day. The last days of 1999
// and 9999 share one stem, so only the directory tells them apart.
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
    // The month's stem is the day's without its last two digits: "raa01-rw_10000-160703" becomes
    // "raa01-rw_10000-1607".
    EXPECT_EQ(MonthNameStem(day),
              std::string(c.stem).substr(0, std::string(c.stem).size() - 2))
        << shown;
    // Hour 0 must come out as "00". With hour 23 below, both ends of the day and both minutes are
    // covered.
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
  // All 48 names are joined into one text, so a single comparison checks their spelling, number
  // and order.
  std::string names;
  for (int i_Stunde = 0; i_Stunde < 24; ++i_Stunde) {
    for (std::string_view minute : kHourMinutes) {
      names += HourlyFileName("", DayNameStem(day), i_Stunde, minute) + " ";
    }
  }
  std::string expected;
  for (int i_Stunde = 0; i_Stunde < 24; ++i_Stunde) {
    // The hour is padded by hand here, not with TwoDigitText, so the expected text does not depend
    // on the helper that the names are built with.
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

namespace {

// Steps 11 and 12 of yw lie on either side of a full hour, 0055 and 0100, where a wrong division
// or remainder would show. Step 287 is the last of the day: 287 / 12 = 23 and 287 % 12 * 5 = 55.
TEST(StepNamesTest, TheNamesOfEachProductsSteps) {
  // The first, a middle and the last step of a day, under a root as typed;
  // rw's names are those of the hourly lookup, byte for byte.
  static const struct {
    Product product;
    int step;
    // Compared as a whole list, so the order counts, and a second name for a product that has only
    // one fails the case.
    std::vector<std::string> names;
  } kCases[] = {
      {Product::kRw,
       0,
       {"d:\\rw\\2016\\07\\raa01-rw_10000-1607030050-dwd---bin",
        "d:\\rw\\2016\\07\\raa01-rw_10000-1607030045-dwd---bin"}},
      {Product::kRw,
       23,
       {"d:\\rw\\2016\\07\\raa01-rw_10000-1607032350-dwd---bin",
        "d:\\rw\\2016\\07\\raa01-rw_10000-1607032345-dwd---bin"}},
      {Product::kRadklimRw,
       0,
       {"d:\\rw\\2016\\07\\raa01-rw2017.002_10000-1607030050-dwd---bin"}},
      {Product::kRadklimRw,
       9,
       {"d:\\rw\\2016\\07\\raa01-rw2017.002_10000-1607030950-dwd---bin"}},
      {Product::kRadklimRw,
       23,
       {"d:\\rw\\2016\\07\\raa01-rw2017.002_10000-1607032350-dwd---bin"}},
      {Product::kYw,
       0,
       {"d:\\rw\\2016\\07\\raa01-yw_10000-1607030000-dwd---bin"}},
      {Product::kYw,
       1,
       {"d:\\rw\\2016\\07\\raa01-yw_10000-1607030005-dwd---bin"}},
      {Product::kYw,
       11,
       {"d:\\rw\\2016\\07\\raa01-yw_10000-1607030055-dwd---bin"}},
      {Product::kYw,
       12,
       {"d:\\rw\\2016\\07\\raa01-yw_10000-1607030100-dwd---bin"}},
      {Product::kYw,
       287,
       {"d:\\rw\\2016\\07\\raa01-yw_10000-1607032355-dwd---bin"}},
      {Product::kRadklimYw,
       0,
       {"d:\\rw\\2016\\07\\raa01-yw2017.002_10000-1607030000-dwd---bin"}},
      {Product::kRadklimYw,
       185,
       {"d:\\rw\\2016\\07\\raa01-yw2017.002_10000-1607031525-dwd---bin"}},
      {Product::kRadklimYw,
       287,
       {"d:\\rw\\2016\\07\\raa01-yw2017.002_10000-1607032355-dwd---bin"}},
  };
  const double day = EncodeDay(2016, 7, 3);
  // One directory serves all the products, since DayDirectory depends only on the root and the
  // date.
  const std::string directory = DayDirectory("d:\\rw\\", day);
  for (const auto& c : kCases) {
    EXPECT_EQ(StepFileNames(c.product, directory, StepNameStem(c.product, day),
                            c.step),
              c.names)
        << ProductName(c.product) << ' ' << c.step;
  }
  // For rw a step is simply the hour, so every step must give the two names HourlyFileName builds,
  // minute 50 first.
  for (int i_Stunde = 0; i_Stunde < 24; ++i_Stunde) {
    EXPECT_EQ(
        StepFileNames(Product::kRw, directory, DayNameStem(day), i_Stunde),
        (std::vector<std::string>{
            HourlyFileName(directory, DayNameStem(day), i_Stunde, "50"),
            HourlyFileName(directory, DayNameStem(day), i_Stunde, "45")}));
  }
  EXPECT_EQ(StepNameStem(Product::kRw, day), DayNameStem(day));
}

TEST(StepNamesTest, EveryStepOfADayOnce) {
  // 24 steps a day for the RW kinds, 288 for the YW kinds, stamped 0000 to
  // 2355 of that day, each name once and in time order.
  const double day = EncodeDay(2020, 6, 13);
  for (Product product :
       {Product::kRw, Product::kRadklimRw, Product::kYw, Product::kRadklimYw}) {
    const int steps = 1440 / StepMinutes(product);
    EXPECT_EQ(steps, product == Product::kRw || product == Product::kRadklimRw
                         ? 24
                         : 288);
    std::vector<std::string> stamps;
    const std::string stem = StepNameStem(product, day);
    for (int step = 0; step < steps; ++step) {
      // Only the first name of a step is taken, which for rw is the one with minute 50; the name
      // with minute 45 is covered by the test above.
      const std::string name = StepFileNames(product, "", stem, step).front();
      // Asserted rather than expected, because the stamp is cut out by position after the stem and
      // would be meaningless behind a wrong one.
      ASSERT_EQ(name.substr(0, stem.size()), stem);
      ASSERT_EQ(name.substr(name.size() - 10), "-dwd---bin");
      // The four characters after the stem are the hour and minute.
      stamps.push_back(name.substr(stem.size(), 4));
    }
    std::vector<std::string> expected;
    for (int minutes = 0; minutes < 1440; minutes += StepMinutes(product)) {
      // The hourly kinds are stamped with minute 50 although their steps begin on the full hour;
      // the 5-minute kinds carry the step's own minute. Minute 925 of the day is 15 hours and 25
      // minutes, thus "1525".
      const int minute = StepMinutes(product) == 60 ? 50 : minutes % 60;
      expected.push_back(TwoDigitText(minutes / 60) + TwoDigitText(minute));
    }
    EXPECT_EQ(stamps, expected) << ProductName(product);
  }
}

// The empty lists are part of what is checked: radklim-rw has no day archive and yw no month
// archive. The yw day in 2009 shows that the short year keeps its leading zero, "091010".
TEST(StepNamesTest, ArchiveNamesOfEachProduct) {
  static const struct {
    Product product;
    int y, m, d;
    std::vector<std::string> month;
    std::vector<std::string> day;
  } kCases[] = {
      {Product::kRw,
       2016,
       7,
       3,
       {"RW201607.tar", "RW201607.tar.gz", "RW-201607.tar", "RW-201607.tar.gz"},
       {"RW20160703.tar", "RW20160703.tar.gz"}},
      {Product::kRadklimRw, 2017, 12, 31, {"RW2017.002_201712.tar.gz"}, {}},
      {Product::kYw, 2024, 9, 1, {}, {"YW-240901.tar", "YW-240901.tar.gz"}},
      {Product::kYw, 2009, 10, 10, {}, {"YW-091010.tar", "YW-091010.tar.gz"}},
      {Product::kRadklimYw,
       2020,
       6,
       13,
       {"YW2017.002_202006.tar"},
       {"YW2017.002_20200613.tar.gz"}},
      {Product::kRadklimYw,
       2001,
       1,
       1,
       {"YW2017.002_200101.tar"},
       {"YW2017.002_20010101.tar.gz"}},
  };
  for (const auto& c : kCases) {
    const double day = EncodeDay(c.y, c.m, c.d);
    EXPECT_EQ(MonthArchiveNames(c.product, day), c.month)
        << ProductName(c.product) << ' ' << c.y << '-' << c.m;
    EXPECT_EQ(DayArchiveNames(c.product, day), c.day)
        << ProductName(c.product) << ' ' << c.y << '-' << c.m << '-' << c.d;
  }
}

TEST(StepNamesTest, ProductsByTheirNames) {
  for (Product product :
       {Product::kRw, Product::kRadklimRw, Product::kYw, Product::kRadklimYw}) {
    // The round trip holds for any order of the table's rows as long as the names differ, since
    // both directions use the same index. The literal check on the last product below is what ties
    // a row to its enumerator.
    EXPECT_EQ(ProductNamed(ProductName(product)), product);
  }
  EXPECT_EQ(ProductName(Product::kRadklimYw), "radklim-yw");
  // Near misses: a name must match whole, with its case, its hyphen and no trailing blank, and an
  // empty text names no product.
  for (const char* other : {"", "RW", "radklim", "yw ", "radklim_rw"}) {
    EXPECT_FALSE(ProductNamed(other).has_value()) << other;
  }
}

}  // namespace
