/*
 * Settles each hour in turn by the first source that has it, plain files before archives, and
 * passes over an hour found nowhere, so a gap does not end the day.
 */
#include "rw/rw_lookup.h"

#include "base/console.h"
#include "grid/maxima.h"
#include "platform/platform.h"
#include "rw/hourly_names.h"
#include "rw/offer_cells.h"
#include "rw/rw_decode.h"

void ScanDay(std::string_view Pfad, double datumZeitcalc, ReadAhead* read_ahead,
             ArchiveLookup* archives) {
  std::string DatenPfad = DayDirectory(Pfad, datumZeitcalc);
  std::string DateiName_1 = DayNameStem(datumZeitcalc);
  for (int i_Stunde = 0; i_Stunde <= 23; ++i_Stunde) {
    // Comes before the file tests, so it is called even for an hour that turns out to be missing.
    if (read_ahead != nullptr) read_ahead->Reach(datumZeitcalc, i_Stunde);
    std::string DateiName =
        HourlyFileName(DatenPfad, DateiName_1, i_Stunde, "50");
    if (!platform::FileExists(DateiName)) {
      DateiName = HourlyFileName(DatenPfad, DateiName_1, i_Stunde, "45");
      if (!platform::FileExists(DateiName)) {
        std::optional<std::string> packed;
        if (archives != nullptr)
          packed = archives->Find(datumZeitcalc, i_Stunde);
        if (packed) {
          WriteLine(*packed);
          // ReadCells is given no hour, so it must follow the Find that succeeded for this one.
          OfferCells(archives->ReadCells(), Maxima.Row(1), kCells * kCells);
          continue;
        }
        WriteLine("Fehler in: " + DateiName);
        continue;
      }
    }
    // The line comes before the open, so a file that fails is the last
    // line before the report.
    WriteLine(DateiName);
    ReadRwFile(DateiName);
  }
}
