#include "scan/rw_lookup.h"

#include <string>

#include "rw/hourly_names.h"

void ScanDay(std::string_view Pfad, double datumZeitcalc, long first_hour,
             HourFiles& files) {
  std::string DatenPfad = DayDirectory(Pfad, datumZeitcalc);
  std::string DateiName_1 = DayNameStem(datumZeitcalc);
  for (int i_Stunde = 0; i_Stunde <= 23; ++i_Stunde) {
    long hour = first_hour + i_Stunde;
    files.Reach(hour);
    std::string DateiName =
        HourlyFileName(DatenPfad, DateiName_1, i_Stunde, kHourMinutes[0]);
    if (!files.FileExists(DateiName)) {
      DateiName =
          HourlyFileName(DatenPfad, DateiName_1, i_Stunde, kHourMinutes[1]);
      if (!files.FileExists(DateiName)) {
        if (std::optional<std::string> packed =
                files.FindPacked(hour, datumZeitcalc, i_Stunde)) {
          files.HourLine(hour, *packed, true);
          files.ReadPacked(hour);
          continue;
        }
        files.HourLine(hour, "Fehler in: " + DateiName, false);
        continue;
      }
    }
    files.HourLine(hour, DateiName, true);
    files.ReadHour(hour, DateiName);
  }
}
