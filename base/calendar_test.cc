/*
 * Checks the day arithmetic against known dates and against a calendar stepped by hand, then the
 * texts made from dates. The formatting tests build a LocalMoment, turn it into a date value with
 * MomentValue and format that, so they also cover the round trip through the fraction of the day.
 * Day and month padding is tested in both modes, because the same pattern can give different text
 * in each.
 */
#include "base/calendar.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace {

// The cases lie on both sides of day 0, on leap days, at a turn of the year and at both ends of
// the valid range.
TEST(CalendarTest, EncodeDayOfValidDates) {
  static const struct {
    int y, m, d;
    double day;
  } kCases[] = {
      {1899, 12, 30, 0},   {1899, 12, 29, -1},      {1900, 1, 1, 2},
      {2016, 5, 3, 42493}, {2016, 2, 29, 42429},    {2000, 2, 29, 36585},
      {1, 1, 1, -693593},  {9999, 12, 31, 2958465}, {2016, 12, 31, 42735},
      {2017, 1, 1, 42736},
  };
  for (const auto& c : kCases) {
    // Exact comparison of doubles is fine here, since whole numbers of this size are represented
    // exactly.
    EXPECT_EQ(EncodeDay(c.y, c.m, c.d), c.day)
        << c.y << '-' << c.m << '-' << c.d;
  }
}

// 1900 and 2100 are divisible by 100 but not by 400, so they have no 29 February. 65535 is the
// largest value the 16-bit parameters can carry.
TEST(CalendarTest, EncodeDayRejectsInvalidDates) {
  static const struct {
    int y, m, d;
  } kCases[] = {{1900, 2, 29}, {2100, 2, 29}, {2015, 2, 29}, {2016, 4, 31},
                {2016, 13, 1}, {2016, 0, 1},  {2016, 1, 0},  {2016, 1, 32},
                {0, 1, 1},     {10000, 1, 1}, {65535, 1, 1}, {2016, 65535, 1}};
  for (const auto& c : kCases) {
    try {
      EncodeDay(c.y, c.m, c.d);
      // This records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted " << c.y << '-' << c.m << '-' << c.d;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.KindName(), "EConvertError");
      // The message has passed through LocalText, so the comparison expects its result to equal
      // this literal.
      EXPECT_EQ(e.Message(), "Ungültiges Argument zum Codieren des Datums");
    }
  }
}

// Walks all 3652059 valid days. The assertions stop at the first mismatch, since a single slip
// would otherwise be reported for every later day.
TEST(CalendarTest, DecodeDayInvertsEncodeDayOverTheWholeRange) {
  // The expected date starts on the day that -693593 stands for and moves one day per pass. Its
  // month lengths are worked out separately, so an error in the leap year rule of calendar.cc
  // cannot hide itself.
  int expected_year = 1, expected_month = 1, expected_day = 1;
  for (int n = -693593; n <= 2958465; ++n) {
    CalendarDate d = DecodeDay(n);
    ASSERT_EQ(d.year, expected_year) << n;
    ASSERT_EQ(d.month, expected_month) << n;
    ASSERT_EQ(d.day, expected_day) << n;
    ASSERT_EQ(EncodeDay(d.year, d.month, d.day), n);
    // Step the expected date by hand.
    int length = expected_month == 2
                     ? (expected_year % 4 == 0 && (expected_year % 100 != 0 ||
                                                   expected_year % 400 == 0)
                            ? 29
                            : 28)
                 : (expected_month == 4 || expected_month == 6 ||
                    expected_month == 9 || expected_month == 11)
                     ? 30
                     : 31;
    if (++expected_day > length) {
      expected_day = 1;
      if (++expected_month > 12) {
        expected_month = 1;
        ++expected_year;
      }
    }
  }
}

// The end day is not counted: from 28 February to 1 March 2016 is 2 because of the leap day. An
// end before the start gives a negative count.
TEST(CalendarTest, DayCountOfPeriods) {
  static const struct {
    int y1, m1, d1, y2, m2, d2, days;
  } kCases[] = {
      {2016, 2, 28, 2016, 3, 1, 2},  {2016, 12, 31, 2017, 1, 1, 1},
      {2016, 7, 1, 2016, 7, 1, 0},   {2017, 1, 1, 2016, 12, 29, -3},
      {1899, 12, 29, 1900, 1, 2, 4}, {1, 1, 1, 9999, 12, 31, 3652058},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(
        DayCount(EncodeDay(c.y1, c.m1, c.d1), EncodeDay(c.y2, c.m2, c.d2)),
        c.days)
        << c.y1 << '-' << c.m1 << '-' << c.d1;
  }
  EXPECT_EQ(NextDay(EncodeDay(2016, 2, 29)), EncodeDay(2016, 3, 1));
}

TEST(CalendarTest, DateTextsForNames) {
  static const struct {
    int y;
    const char* year;
    const char* short_year;
  } kCases[] = {{2016, "2016", "16"}, {999, "999", "9"}, {100, "100", "0"},
                {99, "99", ""},       {1, "1", ""},      {9999, "9999", "99"}};
  for (const auto& c : kCases) {
    // A day in the middle of the year keeps an error of a few days from changing the year.
    double day = EncodeDay(c.y, 6, 1);
    EXPECT_EQ(YearText(day), c.year) << c.y;
    EXPECT_EQ(ShortYearText(day), c.short_year) << c.y;
  }
  EXPECT_EQ(TwoDigitText(0), "00");
  EXPECT_EQ(TwoDigitText(5), "05");
  EXPECT_EQ(TwoDigitText(12), "12");
  EXPECT_EQ(TwoDigitText(23), "23");
  EXPECT_EQ(TwoDigitText(31), "31");
}

TEST(CalendarTest, FormatMomentInLocalePatterns) {
  // The 999 milliseconds check that seconds are cut, not rounded: the text must show 09, not 10.
  platform::LocalMoment afternoon{2016, 5, 3, 14, 7, 9, 999};
  // Year 5 checks the padding to four digits, and hour 0 the change to 12 AM.
  platform::LocalMoment morning{5, 1, 2, 0, 5, 3, 0};
  platform::LocalMoment noon{2016, 5, 3, 12, 0, 0, 0};
  platform::LocalMoment early{2014, 8, 3, 7, 5, 3, 0};
  static const struct {
    const char* pattern;
    platform::LocalMoment* moment;
    const char* text;
  } kCases[] = {
      {"%d.%m.%Y", &afternoon, "03.05.2016"},
      {"%H:%M:%S", &afternoon, "14:07:09"},
      {"%T", &morning, "00:05:03"},
      {"%d.%m.%Y", &morning, "02.01.0005"},
      {"%m/%d/%Y", &afternoon, "05/03/2016"},
      {"%d/%m/%y", &afternoon, "03/05/2016"},
      {"%I:%M:%S %p", &afternoon, "02:07:09 PM"},
      {"%I:%M:%S %p", &morning, "12:05:03 AM"},
      {"%I:%M:%S %p", &noon, "12:00:00 PM"},
      {"%l:%M:%S %P", &afternoon, "2:07:09 pm"},
      {"%p %I:%M:%S", &morning, "AM 12:05:03"},
      {"%-d.%-m.%Y", &afternoon, "03.05.2016"},
      {"%F", &afternoon, "2016-05-03"},
      {"%%%d", &afternoon, "%03"},
      // Day and month have two digits whatever the pattern asks.
      {"%-d.%-m.%Y", &early, "03.08.2014"},  // Czech
      {"%e.%m.%Y", &early, "03.08.2014"},    // Bulgarian
      {"%-d/%-m/%y", &early, "03/08/2014"},  // Hindi (India)
      {"%_d.%_m.%Y", &early, "03.08.2014"},
      {"%0e-%-Om", &early, "03-08"},
      // Hours have two digits only where the pattern pads them.
      {"%k:%M:%S", &early, "7:05:03"},  // Bulgarian
      {"%k:%M:%S", &morning, "0:05:03"},
      {"%-H:%M", &early, "7:05"},
      {"%H:%M", &early, "07:05"},
      {"%-I:%M %p", &morning, "12:05 AM"},
  };
  for (const auto& c : kCases) {
    // The padding argument keeps its default of true, so '-' and '_' have no effect on day and
    // month here but '-' still shortens hours.
    EXPECT_EQ(FormatMoment(c.pattern, MomentValue(*c.moment), "AM", "PM"),
              c.text)
        << c.pattern;
  }
}

}  // namespace

// With the last argument false, a plain %d or %m still gives two digits; only %e and the '-' flag
// drop the zero. %D keeps both zeros because its inner pattern has no flags.
TEST(CalendarTest, DayAndMonthCanFollowThePatternsPadding) {
  double morning = MomentValue(platform::LocalMoment{2014, 8, 3, 7, 5, 3, 0});
  static const struct {
    const char* pattern;
    const char* text;
  } kCases[] = {
      {"%-m/%-d/%Y", "8/3/2014"},  // English (United States) on Windows
      {"%d.%m.%Y", "03.08.2014"},  // German (Germany) on Windows
      {"%e.%m.%Y", "3.08.2014"},
      {"%D", "08/03/2014"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatMoment(c.pattern, morning, "AM", "PM", false), c.text)
        << c.pattern;
  }
}

TEST(CalendarTest, DayAndMonthNamesOfTheLocale) {
  // Names the locale gives replace the C library's; 3 May 2016 was a
  // Tuesday.
  platform::DateNames german;
  // Sunday comes first because the weekday index counts from 0 = Sunday.
  german.short_days = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  german.days = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                 "Donnerstag", "Freitag", "Samstag"};
  // The escapes are the two UTF-8 bytes of the umlaut. The letter r after them is no hexadecimal
  // digit, so it ends the escape.
  german.short_months = {"Jan", "Feb", "M\xC3\xA4r", "Apr", "Mai", "Jun",
                         "Jul", "Aug", "Sep",        "Okt", "Nov", "Dez"};
  german.months = {"Januar",    "Februar", "M\xC3\xA4rz", "April",
                   "Mai",       "Juni",    "Juli",        "August",
                   "September", "Oktober", "November",    "Dezember"};
  // This is day 42493, and (42493 + 6) % 7 = 2 selects Tuesday.
  double may = MomentValue(platform::LocalMoment{2016, 5, 3, 14, 7, 9, 0});
  // A Sunday in March, which checks index 0 of the days and index 2 of the months.
  double march = MomentValue(platform::LocalMoment{2014, 3, 9, 7, 5, 3, 0});
  static const struct {
    const char* pattern;
    double* date;
    const char* text;
  } kCases[] = {
      {"%a %d. %b %Y", &may, "Di 03. Mai 2016"},
      {"%A, %-d. %B %Y", &may, "Dienstag, 3. Mai 2016"},
      {"%a %B", &march, "So M\xC3\xA4rz"},
      {"%A %b", &march, "Sonntag M\xC3\xA4r"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatMoment(c.pattern, *c.date, "", "", false, &german), c.text)
        << c.pattern;
  }
}
