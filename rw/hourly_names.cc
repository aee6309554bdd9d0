#include "rw/hourly_names.h"

#include "base/calendar.h"

std::string DayDirectory(std::string_view Pfad, double date) {
  std::string s_Jahr = YearText(date);
  std::string s_Monat = TwoDigitText(DecodeDay(date).month);
  std::string DatenPfad(Pfad);
  DatenPfad += s_Jahr + "\\" + s_Monat + "\\";
  return DatenPfad;
}

std::string MonthNameStem(double date) {
  std::string s_Monat = TwoDigitText(DecodeDay(date).month);
  return std::string(kHourNamePrefix) + ShortYearText(date) + s_Monat;
}

std::string DayNameStem(double date) {
  std::string s_Tag = TwoDigitText(DecodeDay(date).day);
  return MonthNameStem(date) + s_Tag;
}

std::string HourlyFileName(std::string_view DatenPfad,
                           std::string_view DateiName_1, int i_Stunde,
                           std::string_view minute) {
  std::string DateiName(DatenPfad);
  DateiName += DateiName_1;
  DateiName += TwoDigitText(i_Stunde);
  DateiName += minute;
  DateiName += kHourNameTail;
  return DateiName;
}
