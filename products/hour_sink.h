// What receives each hour's cells besides the grid `Maxima`: the products
// that need every hour in its turn, such as sums over several hours.
#ifndef RWMAXIMA_PRODUCTS_HOUR_SINK_H_
#define RWMAXIMA_PRODUCTS_HOUR_SINK_H_

#include <cstdint>

class HourSink {
 public:
  virtual ~HourSink() = default;
  /// Hour `hour` of the period (0 = hour 00 of its first day, 24 = hour 00
  /// of the second, ...) was found and read whole: `words` holds its 810,000
  /// cell words (row y = 1 first, x = 1 first in a row, each word low byte
  /// first), valid only during the call. Hours come in rising order; an hour
  /// never handed on had no file. Called on the scan's thread.
  virtual void TakeHour(long hour, const std::uint8_t* words) = 0;
};

#endif  // RWMAXIMA_PRODUCTS_HOUR_SINK_H_
