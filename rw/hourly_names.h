// The names of the hourly RW files in the archive.
//
// The archive holds one directory per year and one per month below it:
//   Pfad + "2016\07\" + "raa01-rw_10000-" + "16" "07" "03" "05" + "50" +
//   "-dwd---bin"
// for 3 July 2016, hour 05, minute 50.
#ifndef RWMAXIMA_RW_HOURLY_NAMES_H_
#define RWMAXIMA_RW_HOURLY_NAMES_H_

#include <array>
#include <string>
#include <string_view>

/// The parts of an hourly file's name: kHourNamePrefix, the two-digit year,
/// month, day and hour, one of kHourMinutes, kHourNameTail; a packed hour's
/// file adds kGzSuffix.
inline constexpr std::string_view kHourNamePrefix = "raa01-rw_10000-";
inline constexpr std::string_view kHourNameTail = "-dwd---bin";
inline constexpr std::string_view kGzSuffix = ".gz";
/// The minutes an hour's file is named with, in the order they are looked for.
inline constexpr std::array<std::string_view, 2> kHourMinutes = {"50", "45"};

/// `Pfad` + year + "\" + month + "\": the directory of the day `date`.
std::string DayDirectory(std::string_view Pfad, double date);
/// kHourNamePrefix + two-digit year + month: the stem of the names of the
/// month of the day `date`.
std::string MonthNameStem(double date);
/// MonthNameStem + day: the day's name stem.
std::string DayNameStem(double date);
/// The full name of one hour's file; `minute` is one of kHourMinutes.
std::string HourlyFileName(std::string_view DatenPfad,
                           std::string_view DateiName_1, int i_Stunde,
                           std::string_view minute);

#endif  // RWMAXIMA_RW_HOURLY_NAMES_H_
