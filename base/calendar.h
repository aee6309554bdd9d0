// The program's calendar: date values, the period's day count and every text
// made from a date.
//
// A date value counts days since 30 December 1899 (day 0); its fraction is
// the time of day. Valid days run from 1 January of year 1 (day -693593) to
// 31 December 9999 (day 2958465), in the Gregorian calendar throughout.
#ifndef RWMAXIMA_BASE_CALENDAR_H_
#define RWMAXIMA_BASE_CALENDAR_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

struct CalendarDate {
  int year, month, day;
};

/// Whether year, month and day form a day that EncodeDay takes.
bool IsValidDay(int year, int month, int day);

/// The date value of a day at midnight; raises the invalid-date error
/// (EConvertError) unless 1 <= year <= 9999, 1 <= month <= 12 and the day
/// lies within that month.
double EncodeDay(std::uint16_t year, std::uint16_t month, std::uint16_t day);

/// The whole part of `end` minus the whole part of `start`.
std::int32_t DayCount(double start, double end);

/// The same time of the following calendar day.
double NextDay(double date);

/// Year, month and day of a valid date value.
CalendarDate DecodeDay(double date);

/// The date value of a local moment, to the millisecond.
double MomentValue(const platform::LocalMoment& moment);

/// The year in decimal, not padded: "2016", "999", "5".
std::string YearText(double date);
/// Two digits, a "0" in front below 10.
std::string TwoDigitText(int n);
/// Characters 3 and 4 of the year text: "16" for 2016, "9" for 999, "" for 99.
std::string ShortYearText(double date);

/// The date in the locale's date format (German form in the C locale).
std::string DateText(double date);
/// The time of day to the second in the locale's time format.
std::string TimeText(double date);

/// Fills a strftime-style `pattern` with the local moment `date`. Years have
/// at least four digits, day and month two (or, unless `pad_day_month`, as
/// many as the pattern's padding gives); hours have two where the pattern
/// pads them (%k, %l and the '-' flag give no padding). Day and month names
/// are `names` where given, else the C library's.
std::string FormatMoment(std::string_view pattern, double date,
                         std::string_view am, std::string_view pm,
                         bool pad_day_month = true,
                         const platform::DateNames* names = nullptr);

#endif  // RWMAXIMA_BASE_CALENDAR_H_
