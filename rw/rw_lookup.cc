#include "rw/rw_lookup.h"

#include "platform/platform.h"
#include "run/calendar.h"
#include "run/console.h"
#include "rw/rw_decode.h"

std::string DayDirectory(std::string_view Pfad, double date) {
  std::string s_Jahr = YearText(date);
  std::string s_Monat = TwoDigitText(DecodeDay(date).month);
  std::string DatenPfad(Pfad);
  DatenPfad += s_Jahr + "\\" + s_Monat + "\\";
  return DatenPfad;
}

std::string DayNameStem(double date) {
  CalendarDate day = DecodeDay(date);
  std::string s_Monat = TwoDigitText(day.month);
  std::string s_Tag = TwoDigitText(day.day);
  return "raa01-rw_10000-" + ShortYearText(date) + s_Monat + s_Tag;
}

std::string HourlyFileName(std::string_view DatenPfad,
                           std::string_view DateiName_1, int i_Stunde,
                           std::string_view minute) {
  std::string DateiName(DatenPfad);
  DateiName += DateiName_1;
  DateiName += TwoDigitText(i_Stunde);
  DateiName += minute;
  DateiName += "-dwd---bin";
  return DateiName;
}

void ScanDay(std::string_view Pfad, double datumZeitcalc, ReadAhead* read_ahead) {
  std::string DatenPfad = DayDirectory(Pfad, datumZeitcalc);
  std::string DateiName_1 = DayNameStem(datumZeitcalc);
  for (int i_Stunde = 0; i_Stunde <= 23; ++i_Stunde) {
    if (read_ahead != nullptr) read_ahead->Reach(datumZeitcalc, i_Stunde);
    std::string DateiName =
        HourlyFileName(DatenPfad, DateiName_1, i_Stunde, "50");
    if (!platform::FileExists(DateiName)) {
      DateiName = HourlyFileName(DatenPfad, DateiName_1, i_Stunde, "45");
      if (!platform::FileExists(DateiName)) {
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
