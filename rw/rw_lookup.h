// Finds the hourly RW files of one day in the archive and decodes them.
//
// The archive holds one directory per year and one per month below it:
//   Pfad + "2016\07\" + "raa01-rw_10000-" + "16" "07" "03" "05" + "50" +
//   "-dwd---bin"
// for 3 July 2016, hour 05, minute 50. The minute-50 name is tried first,
// then the minute-45 name.
#ifndef RWMAXIMA_RW_RW_LOOKUP_H_
#define RWMAXIMA_RW_RW_LOOKUP_H_

#include <string>
#include <string_view>

#include "rw/read_ahead.h"

/// `Pfad` + year + "\" + month + "\": the directory of the day `date`.
std::string DayDirectory(std::string_view Pfad, double date);
/// "raa01-rw_10000-" + two-digit year + month + day: the day's name stem.
std::string DayNameStem(double date);
/// The full name of one hour's file; `minute` is "50" or "45".
std::string HourlyFileName(std::string_view DatenPfad,
                           std::string_view DateiName_1, int i_Stunde,
                           std::string_view minute);

/// Scans the 24 hours of the day `datumZeitcalc` below the archive root
/// `Pfad`: each hour writes one console line, the path of the file found or
/// "Fehler in: " and the minute-45 path, and every file found is decoded by
/// ReadRwFile. Raises only what the console and ReadRwFile raise. With
/// `read_ahead`, the coming hours' files are hinted to the kernel first.
void ScanDay(std::string_view Pfad, double datumZeitcalc,
             ReadAhead* read_ahead = nullptr);

#endif  // RWMAXIMA_RW_RW_LOOKUP_H_
