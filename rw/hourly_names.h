// The names of the hourly RW files in the archive, and of the files and
// archives of the other products a batch run may read.
//
// The archive holds one directory per year and one per month below it:
//   Pfad + "2016\07\" + "raa01-rw_10000-" + "16" "07" "03" "05" + "50" +
//   "-dwd---bin"
// for 3 July 2016, hour 05, minute 50.
#ifndef RWMAXIMA_RW_HOURLY_NAMES_H_
#define RWMAXIMA_RW_HOURLY_NAMES_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// The products a batch run may read, as --product names them: the hourly
/// RW, the reprocessed (climatology) RW, the 5-minute YW and the reprocessed
/// YW. Each names its files with its own prefix:
///   rw          raa01-rw_10000-YYMMDDhh50-dwd---bin (or minute 45)
///   radklim-rw  raa01-rw2017.002_10000-YYMMDDhh50-dwd---bin
///   yw          raa01-yw_10000-YYMMDDhhmm-dwd---bin, mm 00, 05, ..., 55
///   radklim-yw  raa01-yw2017.002_10000-YYMMDDhhmm-dwd---bin
/// and packs them as the weather service publishes them:
///   rw          the month RWYYYYMM.tar (.tar.gz, RW-YYYYMM.tar, .tar.gz) of
///               the hours or of the days' RWYYYYMMDD.tar (.tar.gz)
///   radklim-rw  the month RW2017.002_YYYYMM.tar.gz of the hours
///   yw          the day YW-YYMMDD.tar (.tar.gz) of its 288 steps
///   radklim-yw  the month YW2017.002_YYYYMM.tar of the days'
///               YW2017.002_YYYYMMDD.tar.gz, each of its 288 steps
enum class Product { kRw, kRadklimRw, kYw, kRadklimYw };

/// The version the reprocessed products carry in their names (and their
/// headers' VR).
inline constexpr std::string_view kReprocessedVersion = "2017.002";

/// "rw", "radklim-rw", "yw" or "radklim-yw".
std::string_view ProductName(Product product);
/// The product ProductName gives `name` for; none for another text.
std::optional<Product> ProductNamed(std::string_view name);

/// The minutes from one step of `product` to the next: 60 for the RW kinds,
/// 5 for the YW kinds. A day has 1440 / StepMinutes steps.
int StepMinutes(Product product);
/// The steps of a day of `product`: 24 for the RW kinds, 288 for the YW kinds.
inline int StepsADay(Product product) { return 1440 / StepMinutes(product); }

/// The product's prefix + two-digit year + month + day: the stem of the
/// names of the day `date`'s files (DayNameStem for rw).
std::string StepNameStem(Product product, double date);

/// The plain names step `step` of a day (0 the first) may have, in the order
/// they are looked for: `DatenPfad` + `stem` + hour + minute +
/// kHourNameTail, the minute 50 then 45 for rw, 50 for radklim-rw and the
/// step's own (00 to 55) for the YW kinds; the same with kGzSuffix are its
/// packed names.
std::vector<std::string> StepFileNames(Product product,
                                       std::string_view DatenPfad,
                                       std::string_view stem, int step);

/// The names of the month archives of the day `date` in the order they are
/// looked for (none for yw).
std::vector<std::string> MonthArchiveNames(Product product, double date);
/// The names of the day `date`'s archive (none for radklim-rw): rw's and
/// radklim-yw's are members of the month archive, yw's stand on their own.
std::vector<std::string> DayArchiveNames(Product product, double date);

#endif  // RWMAXIMA_RW_HOURLY_NAMES_H_
