// Finds the hourly RW files of one day in the archive (named as
// rw/hourly_names.h describes) and has them read. The minute-50 name is
// tried first, then the minute-45 name.
#ifndef RWMAXIMA_SCAN_RW_LOOKUP_H_
#define RWMAXIMA_SCAN_RW_LOOKUP_H_

#include <optional>
#include <string>
#include <string_view>

/// What the scan of a day asks of the archive: the existence test of a
/// name, the console line of each hour, and the reading of the file found.
/// The program's is the reader of the period (scan/rw_reader.h); a test's may
/// stand in for the disk.
class HourFiles {
 public:
  /// The scan has reached period hour `hour` (0 = hour 00 of the period's
  /// first day) and looks up its names next.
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
  /// Where hour `hour` (hour `i_Stunde` of the day `datumZeitcalc`), whose
  /// both names are missing, lies packed: the line that names what is read
  /// (packed/archive_lookup.h), or nothing. Raises the damage its lookup meets.
  virtual std::optional<std::string> FindPacked(long, double, int) {
    return std::nullopt;
  }
  /// Reads the cells of the hour that FindPacked has just found; raises what
  /// that read raises.
  virtual void ReadPacked(long) {}

 protected:
  ~HourFiles() = default;
};

/// Scans the 24 hours of the day `datumZeitcalc` below the archive root
/// `Pfad`, whose hour 00 is period hour `first_hour`: each hour writes one
/// line, the path of the file found or "Fehler in: " and the minute-45 path,
/// and every file found is read. An hour whose two names are missing is
/// looked for packed (HourFiles::FindPacked) before its "Fehler in: " line.
/// Raises only what `files` raises.
void ScanDay(std::string_view Pfad, double datumZeitcalc, long first_hour,
             HourFiles& files);

#endif  // RWMAXIMA_SCAN_RW_LOOKUP_H_
