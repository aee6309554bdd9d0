// What receives each hour's cells besides the grid `Maxima`: the products
// that need every hour in its turn, such as sums over several hours.
#ifndef RWMAXIMA_PRODUCTS_HOUR_SINK_H_
#define RWMAXIMA_PRODUCTS_HOUR_SINK_H_

#include <cstdint>
#include <vector>

class HourSink {
 public:
  virtual ~HourSink() = default;
  /// Hour `hour` of the period (0 = hour 00 of its first day, 24 = hour 00
  /// of the second, ...) was found and read whole: `words` holds its 810,000
  /// cell words (row y = 1 first, x = 1 first in a row, each word low byte
  /// first), valid only during the call. Hours come in rising order; an hour
  /// never handed on had no file. Called on the scan's thread.
  virtual void TakeHour(long hour, const std::uint8_t* words) = 0;
  /// TakeHour for words that lie in `*buffer`, which the caller lets go: the
  /// sink may keep that buffer, reading the words where they are for as long
  /// as it needs them, and leave in its place a buffer of its own that it no
  /// longer reads (of any size; the caller sizes it again before its next
  /// use). A sink that keeps no buffers copies the words (TakeHour).
  virtual void TakeHourBuffer(long hour, const std::uint8_t* words,
                              std::vector<std::uint8_t>* /*buffer*/) {
    TakeHour(hour, words);
  }
};

#endif  // RWMAXIMA_PRODUCTS_HOUR_SINK_H_
