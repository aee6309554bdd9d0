// Finds the files of one day's steps in the archive (named as
// rw/hourly_names.h describes) and has them read: the 24 hours of the RW
// kinds, the 288 five-minute steps of the YW kinds. An hourly RW file's
// minute-50 name is tried first, then the minute-45 name.
#ifndef RWMAXIMA_SCAN_RW_LOOKUP_H_
#define RWMAXIMA_SCAN_RW_LOOKUP_H_

#include <optional>
#include <string>
#include <string_view>

#include "rw/hourly_names.h"

/// What the scan of a day asks of the archive: the existence test of a
/// name, the console line of each step (an hour for RW), and the reading of
/// the file found. Steps count from 0, the first of the period's first day.
/// The program's is the reader of the period (scan/rw_reader.h); a test's may
/// stand in for the disk.
class HourFiles {
 public:
  /// The scan has reached period step `hour` (0 = the first step of the
  /// period's first day, hour 00 for RW) and looks up its names next.
  virtual void Reach(long hour) = 0;
  /// Whether `name` (joined form) is there to be read (platform::FileExists).
  virtual bool FileExists(std::string_view name) = 0;
  /// Writes the console line of hour `hour`: a path, or "Fehler in: " and a
  /// path where `found` is false. Comes before the hour's file is opened,
  /// so a file that fails is the last line before the report.
  virtual void HourLine(long hour, std::string_view line, bool found) = 0;
  /// Opens and decodes the file `DateiName` found for hour `hour`; raises
  /// what ReadRwFile raises.
  virtual void ReadHour(long hour, std::string_view DateiName) = 0;
  /// Where step `hour` (step `i_Stunde` of the day `datumZeitcalc`, its
  /// hour for RW), whose plain names are all missing, lies packed: the line
  /// that names what is read (packed/archive_lookup.h), or nothing. Raises
  /// the damage its lookup meets.
  virtual std::optional<std::string> FindPacked(long, double, int) {
    return std::nullopt;
  }
  /// Reads the cells of the hour that FindPacked has just found; raises what
  /// that read raises.
  virtual void ReadPacked(long) {}

 protected:
  ~HourFiles() = default;
};

/// Scans the steps of the day `datumZeitcalc` of `product` below the archive
/// root `Pfad`, whose first step is period step `first_hour`: each step
/// writes one line, the path of the file found or "Fehler in: " and the last
/// plain name tried (RW's minute-45 path), and every file found is read. A
/// step whose plain names are all missing is looked for packed
/// (HourFiles::FindPacked) before its "Fehler in: " line. Raises only what
/// `files` raises.
void ScanDay(std::string_view Pfad, double datumZeitcalc, long first_hour,
             HourFiles& files, Product product = Product::kRw);

#endif  // RWMAXIMA_SCAN_RW_LOOKUP_H_
