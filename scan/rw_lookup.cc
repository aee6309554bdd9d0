/*
 * Walks a day's steps in order, taking for each the first plain name that exists, then a packed
 * copy, and otherwise writing a miss line. Nothing raised by `files` is caught, so it ends the day
 * at that step.
 */
#include "scan/rw_lookup.h"

#include <string>
#include <vector>

void ScanDay(std::string_view Pfad, double datumZeitcalc, long first_hour,
             HourFiles& files, Product product) {
  std::string DatenPfad = DayDirectory(Pfad, datumZeitcalc);
  std::string DateiName_1 = StepNameStem(product, datumZeitcalc);
  const int steps = StepsADay(product);
  for (int i_Stunde = 0; i_Stunde < steps; ++i_Stunde) {
    long hour = first_hour + i_Stunde;
    files.Reach(hour);
    const std::vector<std::string> names =
        StepFileNames(product, DatenPfad, DateiName_1, i_Stunde);
    // Points into `names`, which lives until this step ends.
    const std::string* found = nullptr;
    for (const std::string& DateiName : names) {
      if (files.FileExists(DateiName)) {
        found = &DateiName;
        break;
      }
    }
    if (found != nullptr) {
      files.HourLine(hour, *found, true);
      files.ReadHour(hour, *found);
      continue;
    }
    if (std::optional<std::string> packed =
            files.FindPacked(hour, datumZeitcalc, i_Stunde)) {
      files.HourLine(hour, *packed, true);
      files.ReadPacked(hour);
      continue;
    }
    // Needs at least one name, as back() of an empty vector is undefined.
    files.HourLine(hour, "Fehler in: " + names.back(), false);
  }
}
