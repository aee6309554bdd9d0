// The cells of up to three hours held until three are there, then folded
// into `Maxima` together in one pass over the grid (each key loaded and
// stored once for the three), and handed on, in hour order, to whatever else
// takes every hour. The cells lie in a file mapped into one of the group's
// slots, or in memory that stays as it is until the fold, or in a buffer that
// the sink may take over at the fold. A mapped file is
// checked when it is mapped (its header's end and its whole size); only a
// file cut by another program since then can still fail the fold.
#ifndef RWMAXIMA_SCAN_HELD_GROUP_H_
#define RWMAXIMA_SCAN_HELD_GROUP_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "products/hour_sink.h"
#include "rw/rw_decode.h"

class HeldGroup {
 public:
  static constexpr int kFiles = 3;

  struct Held {
    long hour;
    const std::uint8_t* cells;
    bool mapped;  // into the slot of its place in the group
    std::vector<std::uint8_t>* buffer;  // holding `cells`, for the sink
  };

  /// The slot the next file is mapped into. Each slot keeps its range of
  /// addresses from file to file.
  platform::FileMapping& NextSlot() { return slots_[count_]; }

  /// Holds the cells of `hour`: from the file `DateiName` just mapped into
  /// NextSlot(), or from memory that stays until the fold.
  void Hold(long hour, const std::uint8_t* cells, bool mapped,
            std::string_view DateiName = {}) {
    if (mapped) mapped_names_[count_].assign(DateiName);
    held_[count_++] = {hour, cells, mapped, nullptr};
  }
  /// Holds the cells of `hour` that lie in `*buffer`, which the sink may
  /// take at the fold (HourSink::TakeHourBuffer), leaving one of its own
  /// there.
  void HoldBuffer(long hour, const std::uint8_t* cells,
                  std::vector<std::uint8_t>* buffer) {
    held_[count_++] = {hour, cells, false, buffer};
  }
  bool Full() const { return count_ == kFiles; }
  int count() const { return count_; }
  const Held& held(int i) const { return held_[i]; }

  /// Folds the `words` cell words of each file held (its grid's, the
  /// same for all) into `Maxima`, hands them on to `sink` (if any), their
  /// buffers with them where they lie in one, and forgets them. Raises the
  /// end-of-file error (code 100) of a mapped file cut after it was mapped,
  /// with part of the cells folded.
  void Fold(HourSink* sink, std::size_t words = kCellSectionBytes / kWordBytes);

 private:
  platform::FileMapping slots_[kFiles];
  Held held_[kFiles] = {};
  std::string mapped_names_[kFiles];  // of the files mapped into the slots
  int count_ = 0;
};

#endif  // RWMAXIMA_SCAN_HELD_GROUP_H_
