// Keeps the kernel reading the coming hours' files into the page cache while
// the current one is decoded, so that a cold archive is read with several
// requests in flight. Only hints: nothing is read or reported here, nothing
// but a regular file is opened, and the scan still tests and opens every
// hour's file in order. A system that reads ahead at every open is given no
// hints, and no coming hour is tested for it.
#ifndef RWMAXIMA_RW_READ_AHEAD_H_
#define RWMAXIMA_RW_READ_AHEAD_H_

#include <cstdint>
#include <string>
#include <string_view>

class ReadAhead {
 public:
  /// How many hours ahead of the current one the kernel is asked to read:
  /// kFirstHoursAhead at the first hour reached, two more with every hour
  /// after it, up to kHoursAhead. A long read-ahead from the start would
  /// queue the first files' reads behind many others.
  static constexpr int kHoursAhead = 64;
  static constexpr int kFirstHoursAhead = 2;

  /// The period: `AnzahlTage` days from `datumZeitstart` below the archive
  /// root `Pfad`.
  ReadAhead(std::string_view Pfad, double datumZeitstart,
            std::int32_t AnzahlTage);

  /// The scan has reached hour `i_Stunde` of the day `datumZeitcalc`: hints its
  /// file,
  /// unless that was done before, and those of the following hours, as far
  /// ahead as the reach has grown, within the period.
  void Reach(double datumZeitcalc, int i_Stunde);

 private:
  void Hint(long hour_index);

  std::string Pfad_;
  double datumZeitstart_;
  long hours_;        // hours in the period
  long hinted_ = -1;  // the last hour hinted
  long first_ = -1;   // the first hour reached
};

#endif  // RWMAXIMA_RW_READ_AHEAD_H_
