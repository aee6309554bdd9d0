#include "rw/read_ahead.h"

#include <algorithm>
#include <cmath>

#include "platform/platform.h"
#include "rw/hourly_names.h"

ReadAhead::ReadAhead(std::string_view Pfad, double datumZeitstart,
                     std::int32_t AnzahlTage)
    : Pfad_(Pfad),
      datumZeitstart_(datumZeitstart),
      hours_(AnzahlTage > 0 ? 24L * AnzahlTage : 0) {}

void ReadAhead::Reach(double datumZeitcalc, int i_Stunde) {
  if (!platform::HintsReadAhead()) return;
  long now = std::lround(datumZeitcalc - datumZeitstart_) * 24 + i_Stunde;
  if (first_ < 0) first_ = now;
  if (hinted_ < now - 1) hinted_ = now - 1;
  long ahead =
      std::min<long>(kHoursAhead, kFirstHoursAhead + 2 * (now - first_));
  long last = std::min(now + ahead, hours_ - 1);
  while (hinted_ < last) Hint(++hinted_);
}

void ReadAhead::Hint(long hour_index) {
  double day = datumZeitstart_ + static_cast<double>(hour_index / 24);
  int hour = static_cast<int>(hour_index % 24);
  std::string DatenPfad = DayDirectory(Pfad_, day);
  std::string DateiName_1 = DayNameStem(day);
  // The file the scan will open: minute 50 if it passes the existence test,
  // else minute 45. A minute-45 file behind a minute-50 entry that is no
  // regular file is never touched. The existence test tells the file's
  // type too, so only a regular file is looked at again, on its open.
  bool regular;
  std::string DateiName = HourlyFileName(DatenPfad, DateiName_1, hour, "50");
  if (!platform::FileExists(DateiName, &regular)) {
    DateiName = HourlyFileName(DatenPfad, DateiName_1, hour, "45");
    platform::FileExists(DateiName, &regular);
  }
  if (regular) platform::HintRegularFile(DateiName);
}
