// The names of the hourly RW files in the archive.
//
// The archive holds one directory per year and one per month below it:
//   Pfad + "2016\07\" + "raa01-rw_10000-" + "16" "07" "03" "05" + "50" +
//   "-dwd---bin"
// for 3 July 2016, hour 05, minute 50.
#ifndef RWMAXIMA_RW_HOURLY_NAMES_H_
#define RWMAXIMA_RW_HOURLY_NAMES_H_

#include <string>
#include <string_view>

/// `Pfad` + year + "\" + month + "\": the directory of the day `date`.
std::string DayDirectory(std::string_view Pfad, double date);
/// "raa01-rw_10000-" + two-digit year + month + day: the day's name stem.
std::string DayNameStem(double date);
/// The full name of one hour's file; `minute` is "50" or "45".
std::string HourlyFileName(std::string_view DatenPfad,
                           std::string_view DateiName_1, int i_Stunde,
                           std::string_view minute);

#endif  // RWMAXIMA_RW_HOURLY_NAMES_H_
